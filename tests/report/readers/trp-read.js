// Reads a JUnit report with test-results-parser (from the npm registry) and prints its result as
// JSON. Usage: node trp-read.js NODE_MODULES REPORT
const path = require("path");
const parser = require(path.join(process.argv[2], "test-results-parser"));
console.log(JSON.stringify(parser.parse({ type: "junit", files: [process.argv[3]] })));
