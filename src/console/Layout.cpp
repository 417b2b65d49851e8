// The controls of the main window at their places. Positions are given in twips (1/1440 inch)
// as the layout was drawn, and placed at 15 twips to the pixel.

#include "Catalogue.h"
#include "ConsoleTexts.h"
#include "WidgetText.h"
#include "frmMain.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>

#include <limits>

namespace {
constexpr int TwipsPerPixel = 15;

template <typename W>
W *place(W *widget, const char *name, int left, int top, int width, int height) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
                        height / TwipsPerPixel);
    return widget;
}

// The option buttons are 12 pixels high; the style's round indicator is drawn a little smaller
// so that it is not cut at the top and bottom.
class SmallIndicatorStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override {
        if (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight)
            return 11;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The command list: one row at a time, and once a row is chosen there is always one, so that
// no empty command can be sent. What would only take the choice away (a Ctrl+click or
// Ctrl+Space on the chosen row, a click below the last row) leaves it as it is; choosing
// another row moves it.
class CommandList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override {
        const QItemSelectionModel::SelectionFlags flags =
            QListWidget::selectionCommand(index, event);
        const bool removes = flags & (QItemSelectionModel::Clear | QItemSelectionModel::Deselect |
                                      QItemSelectionModel::Toggle);
        if (removes && selectionModel()->hasSelection() &&
            (!index.isValid() || selectionModel()->isSelected(index)))
            return QItemSelectionModel::NoUpdate;
        return flags;
    }
};

// A label that sizes itself to its caption, from its top left corner.
QLabel *autoSized(QWidget *parent, const char *name, const char *caption, int left, int top,
                  int width, int height) {
    auto *label = place(new QLabel(QLatin1String(caption), parent), name, left, top, width, height);
    label->adjustSize();
    return label;
}

QLabel *borderedLine(QWidget *parent, const char *name, const char *caption, int left, int top,
                     int width, int height) {
    auto *label = place(new QLabel(QLatin1String(caption), parent), name, left, top, width, height);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true); // long failure descriptions wrap instead of running off
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

void frmMain::buildControls() {
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(9525 / TwipsPerPixel, 6390 / TwipsPerPixel);
    setCentralWidget(client);

    // A small pixel-sized font: the layout's heights leave 12 pixels for a line of text.
    QFont small = font();
    small.setPixelSize(10);
    setFont(small);

    Frame1 = place(new QGroupBox(QStringLiteral("Command Controls"), client), "Frame1", 240, 0,
                   3975, 5415);
    Label2 = autoSized(Frame1, "Label2", "Commands List", 240, 480, 1185, 180);
    lisCommands = place(new CommandList(Frame1), "lisCommands", 240, 720, 3495, 2400);
    for (const QByteArray &row : Catalogue::Rows())
        lisCommands->addItem(QString::fromLatin1(row));
    lisCommands->setSelectionMode(QAbstractItemView::SingleSelection);
    cmdSendCommand = place(new QPushButton(QStringLiteral("&Send Command"), Frame1),
                           "cmdSendCommand", 1920, 240, 1815, 375);
    Label4 = autoSized(Frame1, "Label4", "Command Parameter:( )", 240, 3360, 1800, 180);
    txtParameter = place(new QLineEdit(QStringLiteral("Prameter"), Frame1), "txtParameter", 240,
                         3600, 3495, 270);
    // The parameter is taken exactly as typed: the box sets no length limit of its own.
    txtParameter->setMaxLength(std::numeric_limits<int>::max());
    Label3 = autoSized(Frame1, "Label3", "Write Data:( )", 240, 3960, 1020, 180);
    txtWriteData = place(new QPlainTextEdit(Frame1), "txtWriteData", 240, 4200, 3495, 975);
    txtWriteData->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtWriteData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtWriteData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtWriteData->setTabChangesFocus(true);
    txtWriteData->setPlainText(WidgetText("First data\r\nSecond data\r\nThird data\r\n"));

    Frame2 = place(new QGroupBox(QStringLiteral("Communication Monitor"), client), "Frame2", 4440,
                   0, 4815, 5415);
    optHEX = place(new QRadioButton(QStringLiteral("&HEX"), Frame2), "optHEX", 240, 480, 735, 180);
    optASCII =
        place(new QRadioButton(QStringLiteral("&ASCII"), Frame2), "optASCII", 1080, 480, 975, 180);
    optHEX->setChecked(true);
    // The two options are one stop of the Tab order, the chosen one, in both directions; the
    // arrow keys move between them.
    for (QRadioButton *option : {optHEX, optASCII}) {
        QObject::connect(option, &QRadioButton::toggled, option, [option](bool on) {
            option->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
        });
    }
    optASCII->setFocusPolicy(Qt::ClickFocus);
    auto *optionStyle = new SmallIndicatorStyle;
    optionStyle->setParent(this);
    optHEX->setStyle(optionStyle);
    optASCII->setStyle(optionStyle);
    cmdClearMonitor = place(new QPushButton(QStringLiteral("Clear &Monitor"), Frame2),
                            "cmdClearMonitor", 3000, 240, 1575, 375);
    txtMonitor = place(new QPlainTextEdit(Frame2), "txtMonitor", 240, 720, 4335, 4455);
    txtMonitor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtMonitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMonitor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtMonitor->setTabChangesFocus(true);
    txtMonitor->setUndoRedoEnabled(false); // the monitor grows without bound; keep no history
    txtMonitor->setPlainText(WidgetText(ConsoleTexts::HelpText()));

    labMessage = borderedLine(client, "labMessage",
                              "Message : Please open communication port on pull down menu.", 240,
                              5640, 6375, 495);
    labCommStatus =
        borderedLine(client, "labCommStatus", "Comm port status : closed", 6840, 5640, 2415, 495);

    // Tab order 0 to 14; frames and labels take no focus, so only the others are chained.
    QWidget *chain[] = {lisCommands,     txtParameter, txtWriteData, cmdSendCommand,
                        cmdClearMonitor, optHEX,       optASCII,     txtMonitor};
    for (size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);
    lisCommands->setFocus();
}
