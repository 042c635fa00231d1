#include "Unit1.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "drives/DriveCatalogue.h"
#include "platform/os/Locale.h"
#include "platform/os/NarrowText.h"
#include "platform/os/UserFolders.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Shell.h"
#include "platform/widgets/TextLayout.h"
#include "search/DirectoryWalk.h"
#include "search/Threshold.h"
#include "search/TypedFolder.h"
#include "ui/GridRules.h"
#include "ui/ProgressFeedback.h"

using spanwick::widgets::Application;
namespace os = spanwick::os;
namespace w = spanwick::widgets;

bool bCANCEL_SEARCH = false;
std::int32_t iRESULT_COUNT = 0;
std::int32_t iFOUND_COUNT = 0;
std::int32_t iFILE_NAME_LENGTH = 0;
std::int32_t iSELECTED_ROW = 0;
std::int32_t iPROGRESS_BMP_NUMBER = 1;
std::int32_t iPROGRESS_STEP_COUNT = 0;
bool bSEARCH_RUNNING = false;
std::string sCURRENT_PATH;
std::vector<std::string> arrSEARCH_DIRS;

TForm1* Form1 = nullptr;

void resetSearchState() {
  bCANCEL_SEARCH = false;
  iRESULT_COUNT = 0;
  iFOUND_COUNT = 0;
  iFILE_NAME_LENGTH = 0;
  iSELECTED_ROW = 0;
  iPROGRESS_BMP_NUMBER = 1;
  iPROGRESS_STEP_COUNT = 0;
  bSEARCH_RUNNING = false;
  sCURRENT_PATH.clear();
  arrSEARCH_DIRS.clear();
}

namespace {

os::FileSystem* g_fileSystem = nullptr;
os::Volumes* g_volumes = nullptr;
std::u16string g_decimalSeparator = u".";
bool g_servicesGiven = false;

os::FileSystem& fileSystem() { return g_fileSystem ? *g_fileSystem : os::localFileSystem(); }
os::Volumes& volumes() { return g_volumes ? *g_volumes : os::localVolumes(); }

const QString kAllFixedDrives = QStringLiteral("All Fixed Drives");
const QString kTryAgain = QStringLiteral("Try again");

QString toQString(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string toU16(const QString& text) { return text.toStdU16String(); }

// An error whose message goes to the error report as it is.
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::u16string& message)
      : std::runtime_error(os::encodeNarrow(message)) {}
};

// Runs a handler of the window behind the error boundary. Signals connect
// to guardedSlot, which takes none of the signal's arguments.
template <class Handler>
auto guardedSlot(Handler handler) {
  return [handler] { Application::guarded(handler); };
}

template <class Handler>
auto guardedHandler(Handler handler) {
  return [handler](auto&&... args) {
    Application::guarded([&] { handler(std::forward<decltype(args)>(args)...); });
  };
}

// The window's font: the system's sans font at the largest pixel size, up
// to 11, at which every caption fits the place the layout gives it.
QFont windowFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  struct Fit {
    const char* text;
    int room;
  };
  static const Fit fits[] = {
      {"Search Directory(s)", 109 - 8 - 2},
      {"for Full File Names Greater in Length than", 213 - 8 - 3},
      {"Do Search", 79 - 12},
      {"Clear All", 75 - 12},
  };
  for (int pixels = 11; pixels >= 8; --pixels) {
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    bool fitsAll = true;
    for (const Fit& fit : fits)
      fitsAll = fitsAll && metrics.horizontalAdvance(QString::fromLatin1(fit.text)) <= fit.room;
    if (fitsAll) break;
  }
  return font;
}

}  // namespace

// The window's side of a walk: the pump, the cancel flag, the threshold and
// the rows go through the search state and the grid.
class TForm1::WalkAdapter final : public spanwick::WalkObserver {
 public:
  explicit WalkAdapter(TForm1& form) : form_(form) {}
  void pump() override { Application::processMessages(); }
  bool cancelRequested() override { return bCANCEL_SEARCH; }
  void beep() override { Application::beep(); }
  std::int64_t threshold() override { return iFILE_NAME_LENGTH; }
  void enteringDirectory(std::string_view fullPath) override { sCURRENT_PATH.assign(fullPath); }
  void report(std::string_view directoryPrefix, std::uint64_t directoryKey, std::string_view name,
              std::int64_t utf16Length) override {
    form_.appendResultRow(directoryPrefix, directoryKey, name, utf16Length);
  }
  void enumerationClosed() override { form_.searchProgressStep(); }

 private:
  TForm1& form_;
};

void TForm1::setServices(os::FileSystem* fileSystem, os::Volumes* volumes,
                         std::u16string decimalSeparator) {
  g_fileSystem = fileSystem;
  g_volumes = volumes;
  g_decimalSeparator = std::move(decimalSeparator);
  g_servicesGiven = true;
}

TForm1::TForm1(QWidget* parent) : TForm(parent) {
  Form1 = this;
  setWindowTitle(QStringLiteral("Form1"));
  setFont(windowFont());
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));

  ButtonFIND_FILE_NAME_LENGTH = new w::TButton(QStringLiteral("Do Search"), this);
  ButtonCANCEL = new w::TButton(QStringLiteral("Cancel"), this);
  ButtonCLEAR_ALL = new w::TButton(QStringLiteral("Clear All"), this);
  StringGrid1 = new w::TStringGrid(this);
  EditFILE_NAME_LENGTH_SETTING = new w::TEdit(this);
  ComboBoxSELECT_SEARCH_DIR = new w::TComboBox(this);
  LabelSEARCH = new w::TLabel(this);
  LabelFOR_ALL_FILES_GREATER_THAN = new w::TLabel(this);
  Panel1 = new w::TPanel(this);
  ImagePROGRESS = new w::TImage(Panel1);
  LabelPATH = new w::TLabel(Panel1);
  TimerPATH_INTERVAL = new w::TTimer(this);

  // The strip lies under the controls that are shown on it.
  Panel1->lower();
  ImagePROGRESS->setGeometry(677, 8, 25, 25);
  LabelPATH->setGeometry(304, 44, 51, 13);
  LabelPATH->setCaption(QStringLiteral("LabelPATH"));
  LabelSEARCH->move(8, 11);
  LabelSEARCH->setCaption(QStringLiteral("Search Directory(s)"));
  LabelFOR_ALL_FILES_GREATER_THAN->move(8, 44);
  LabelFOR_ALL_FILES_GREATER_THAN->setCaption(
      QStringLiteral("for Full File Names Greater in Length than"));
  ButtonFIND_FILE_NAME_LENGTH->setGeometry(579, 8, 79, 25);
  ButtonCANCEL->setGeometry(719, 8, 75, 25);
  ButtonCLEAR_ALL->setGeometry(800, 8, 75, 25);
  EditFILE_NAME_LENGTH_SETTING->setGeometry(213, 41, 61, 21);
  EditFILE_NAME_LENGTH_SETTING->setText(QStringLiteral("255"));
  ComboBoxSELECT_SEARCH_DIR->setGeometry(109, 8, 300, 21);
  StringGrid1->setColCount(3);
  StringGrid1->setRowCount(30);
  ComboBoxSELECT_SEARCH_DIR->setText(QStringLiteral("Select Search Directory"));
  resize(892, 562);
  layoutControls();

  setTabOrder(ButtonFIND_FILE_NAME_LENGTH, ButtonCANCEL);
  setTabOrder(ButtonCANCEL, ButtonCLEAR_ALL);
  setTabOrder(ButtonCLEAR_ALL, StringGrid1);
  setTabOrder(StringGrid1, EditFILE_NAME_LENGTH_SETTING);
  setTabOrder(EditFILE_NAME_LENGTH_SETTING, ComboBoxSELECT_SEARCH_DIR);

  connect(ButtonFIND_FILE_NAME_LENGTH, &QPushButton::clicked, this,
          guardedSlot([this] { ButtonFIND_FILE_NAME_LENGTHClick(ButtonFIND_FILE_NAME_LENGTH); }));
  connect(ButtonCANCEL, &QPushButton::clicked, this,
          guardedSlot([this] { ButtonCANCELClick(ButtonCANCEL); }));
  connect(ButtonCLEAR_ALL, &QPushButton::clicked, this,
          guardedSlot([this] { ButtonCLEAR_ALLClick(ButtonCLEAR_ALL); }));
  connect(EditFILE_NAME_LENGTH_SETTING, &QLineEdit::textChanged, this,
          guardedSlot([this] { EditFILE_NAME_LENGTH_SETTINGChange(EditFILE_NAME_LENGTH_SETTING); }));
  connect(EditFILE_NAME_LENGTH_SETTING, &w::TEdit::clicked, this,
          guardedSlot([this] { EditFILE_NAME_LENGTH_SETTINGClick(EditFILE_NAME_LENGTH_SETTING); }));
  TimerPATH_INTERVAL->onTimer =
      guardedHandler([this] { TimerPATH_INTERVALTimer(TimerPATH_INTERVAL); });
  StringGrid1->onSelectCell = guardedHandler([this](int col, int row, bool& canSelect) {
    StringGrid1SelectCell(StringGrid1, col, row, canSelect);
  });
  StringGrid1->onDrawCell = guardedHandler([this](int col, int row, const QRect& rect) {
    StringGrid1DrawCell(StringGrid1, col, row, rect);
  });
  StringGrid1->onDblClick = guardedHandler([this] { StringGrid1DblClick(StringGrid1); });
  onResize = guardedHandler([this] { FormResize(this); });
  onCloseQuery = [this] { return canClose(); };

  Application::guarded([this] { FormCreate(this); });
}

void TForm1::layoutControls() {
  // The strip keeps its height and follows the width; the grid fills the
  // client area below it; everything else keeps its place.
  Panel1->setGeometry(0, 0, width(), 73);
  StringGrid1->setGeometry(0, 73, width(), std::max(0, height() - 73));
}

void TForm1::FormCreate(QObject*) {
  LabelPATH->setCaption(QString());
  setWindowTitle(QStringLiteral("Spanwick BETA v1.1"));
  ImagePROGRESS->setVisible(false);
  ImagePROGRESS->setTransparent(true);

  StringGrid1->setColWidth(0, spanwick::ui::kOrderColumnWidth);
  StringGrid1->setColWidth(1, spanwick::ui::kLengthColumnWidth);
  StringGrid1->setColWidth(2, spanwick::ui::pathColumnWidthAtCreation(StringGrid1->width()));
  StringGrid1->setCell(0, 0, QStringLiteral("Order"));
  StringGrid1->setCell(1, 0, QStringLiteral("File Name Length"));
  StringGrid1->setCell(2, 0, QStringLiteral("Full File Name"));
  StringGrid1->setCol(1);
  StringGrid1->setRow(1);

  volumes().setErrorMode(os::ErrorMode::FailCriticalErrors);

  const auto catalogue = spanwick::drives::buildDriveCatalogue(
      volumes(), g_decimalSeparator, [this](const std::string& root) { return GetVolumeName(root); });
  for (const auto& drive : catalogue) {
    ComboBoxSELECT_SEARCH_DIR->addItem(toQString(drive.text));
    arrSEARCH_DIRS.push_back(drive.root);
  }

  ComboBoxSELECT_SEARCH_DIR->addItem(kAllFixedDrives);
  ComboBoxSELECT_SEARCH_DIR->setItemIndex(0);
}

std::u16string TForm1::GetVolumeName(const std::string& Root) {
  const os::ErrorMode previous = volumes().setErrorMode(os::ErrorMode::FailCriticalErrors);
  struct Restore {
    os::ErrorMode mode;
    ~Restore() { volumes().setErrorMode(mode); }
  } restore{previous};
  return volumes().volumeLabel(Root);
}

void TForm1::FormResize(QObject*) {
  StringGrid1->setColWidth(0, spanwick::ui::kOrderColumnWidth);
  StringGrid1->setColWidth(1, spanwick::ui::kLengthColumnWidth);
  StringGrid1->setColWidth(2, spanwick::ui::pathColumnWidthAfterResize(StringGrid1->width()));
  StringGrid1->setRowCount(spanwick::ui::gridRowCount(StringGrid1->height(), iRESULT_COUNT));
}

void TForm1::ButtonFIND_FILE_NAME_LENGTHClick(QObject*) {
  using Outcome = spanwick::ThresholdReading::Outcome;
  bCANCEL_SEARCH = false;
  iFOUND_COUNT = 0;

  const auto reading = spanwick::readThreshold(toU16(EditFILE_NAME_LENGTH_SETTING->text()));
  switch (reading.outcome) {
    case Outcome::NotANumber:
      Application::showMessage(toQString(spanwick::notValidNumberMessage(reading.trimmed)));
      EditFILE_NAME_LENGTH_SETTING->setText(kTryAgain);
      return;
    case Outcome::NotConvertible:
      throw ConvertError(spanwick::notValidIntegerMessage(reading.trimmed));
    case Outcome::OutOfRange:
      // The threshold in force stays: a search running under this click
      // goes on with it instead of reporting every entry.
      Application::showMessage(toQString(spanwick::notWithinRangeMessage(reading.trimmed)));
      EditFILE_NAME_LENGTH_SETTING->setText(kTryAgain);
      return;
    case Outcome::Accepted:
      iFILE_NAME_LENGTH = static_cast<std::int32_t>(reading.value);
      break;
  }

  ++searchDepth_;
  struct Leave {
    TForm1* form;
    ~Leave() {
      if (--form->searchDepth_ == 0 && form->closeRequested_)
        QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
    }
  } leave{this};

  const QString target = toQString(spanwick::trimControl(toU16(ComboBoxSELECT_SEARCH_DIR->text())));
  if (target == kAllFixedDrives) {
    startSearchProgress();
    funcSEARCH_ALL_DRIVES();
    stopSearchProgress();
  } else {
    startSearchProgress();
    const int position = ComboBoxSELECT_SEARCH_DIR->itemIndex();
    if (position >= 0 && position < static_cast<int>(arrSEARCH_DIRS.size())) {
      procFileSearch(arrSEARCH_DIRS[static_cast<std::size_t>(position)]);
    } else {
      // No drive entry is selected: the text is a folder the user typed,
      // walked by its full path so that lengths and rows are those on disk.
      const std::string folder = spanwick::absoluteTypedFolder(
          os::encodeNarrow(toU16(target)), os::workingDirectory(), os::homeFolder());
      if (folder.empty() || !fileSystem().isDirectory(folder)) {
        stopSearchProgress();
        Application::showMessage(
            QStringLiteral("Select a drive from the list or type the path of a folder"));
        return;
      }
      procFileSearch(folder);
    }
    stopSearchProgress();
  }

  Application::beep();
  Application::showMessage(toQString(spanwick::summaryMessage(iFOUND_COUNT, iFILE_NAME_LENGTH)));
}

void TForm1::ButtonCANCELClick(QObject*) { bCANCEL_SEARCH = true; }

void TForm1::EditFILE_NAME_LENGTH_SETTINGChange(QObject*) {}

void TForm1::EditFILE_NAME_LENGTH_SETTINGClick(QObject*) {
  if (EditFILE_NAME_LENGTH_SETTING->text() == kTryAgain) EditFILE_NAME_LENGTH_SETTING->setText(QString());
}

void TForm1::procFileSearch(const std::string& PathName) {
  WalkAdapter adapter(*this);
  spanwick::walkTree(fileSystem(), PathName, adapter);
}

void TForm1::funcSEARCH_ALL_DRIVES() {
  const auto roots = volumes().logicalDriveRoots();
  if (!roots) return;
  for (const std::string& root : *roots) {
    Application::processMessages();
    if (volumes().driveType(root) == os::DriveKind::Fixed) procFileSearch(root);
  }
  Application::processMessages();
}

void TForm1::appendResultRow(std::string_view directoryPrefix, std::uint64_t directoryKey,
                             std::string_view name, std::int64_t length) {
  ++iRESULT_COUNT;
  ++iFOUND_COUNT;
  const std::int32_t row = iRESULT_COUNT;
  StringGrid1->setRowCount(spanwick::ui::gridRowCount(StringGrid1->height(), row));
  StringGrid1->setCellNumber(0, row, row);
  StringGrid1->setCellNumber(1, row, length);
  StringGrid1->setCellPath(2, row, directoryPrefix, directoryKey, name);
  StringGrid1->setCol(1);
  StringGrid1->setRow(row);
  Application::processMessages();
}

void TForm1::ButtonCLEAR_ALLClick(QObject*) {
  StringGrid1->setRowCount(spanwick::ui::gridRowCount(StringGrid1->height(), iRESULT_COUNT));
  iRESULT_COUNT = 0;
  // Every row after the headings: cells emptied, height back to 24.
  StringGrid1->clearRows(1);
}

void TForm1::StringGrid1SelectCell(QObject*, std::int32_t ACol, std::int32_t ARow, bool&) {
  iSELECTED_ROW = ACol == 2 ? ARow : 0;
}

void TForm1::StringGrid1DrawCell(QObject*, std::int32_t ACol, std::int32_t ARow, const QRect& Rect) {
  if (ACol != 2 || ARow != iSELECTED_ROW || ARow == 0) return;
  const QString text = StringGrid1->cell(ACol, ARow);
  if (text.isEmpty()) return;
  QPainter* canvas = StringGrid1->canvas();
  const int height = w::measureWrappedHeight(canvas->fontMetrics(), text, Rect.width());
  if (StringGrid1->rowHeight(ARow) < height) {
    StringGrid1->setRowHeight(ARow, height);
    return;
  }
  const QRect textRect(Rect.left(), Rect.top(), Rect.width(), height);
  canvas->fillRect(textRect, StringGrid1->cellBackground(ACol, ARow));
  w::drawWrappedRight(*canvas, textRect, text);
}

void TForm1::StringGrid1DblClick(QObject*) {
  if (iSELECTED_ROW == 0) return;
  const std::string path = StringGrid1->cellBytes(2, iSELECTED_ROW);
  const std::string directory(spanwick::ui::containingDirectory(path));
  w::openContainingFolder(this, directory, path);
}

void TForm1::startSearchProgress() {
  ImagePROGRESS->setVisible(true);
  iPROGRESS_STEP_COUNT = spanwick::ui::kProgressStepCountAtStart;
  bSEARCH_RUNNING = true;
  TimerPATH_INTERVAL->setEnabled(false);
  TimerPATH_INTERVAL->setInterval(spanwick::ui::kPathLabelFirstTickMs);
  TimerPATH_INTERVAL->setEnabled(true);
}

void TForm1::stopSearchProgress() {
  ImagePROGRESS->setVisible(false);
  TimerPATH_INTERVAL->setEnabled(false);
  bSEARCH_RUNNING = false;
  LabelPATH->setCaption(QString());
}

void TForm1::searchProgressStep() {
  if (spanwick::ui::spinnerStep(iPROGRESS_STEP_COUNT)) procADVANCE_SEARCH_PROGRESS_BMP();
}

void TForm1::procADVANCE_SEARCH_PROGRESS_BMP() {
  const QImage frame = w::loadBitmapResource(
      QString::fromStdString(spanwick::ui::frameResourceName(iPROGRESS_BMP_NUMBER)));
  if (!frame.isNull()) ImagePROGRESS->drawBitmap(frame, QPoint(0, 0));
  iPROGRESS_BMP_NUMBER = spanwick::ui::nextFrameNumber(iPROGRESS_BMP_NUMBER);
}

void TForm1::TimerPATH_INTERVALTimer(QObject*) {
  TimerPATH_INTERVAL->setEnabled(false);
  TimerPATH_INTERVAL->setInterval(spanwick::ui::kPathLabelTickMs);
  if (!bSEARCH_RUNNING) {
    LabelPATH->setCaption(QString());
    return;
  }
  sCURRENT_PATH = spanwick::ui::shortenPathLabel(sCURRENT_PATH);
  LabelPATH->setCaption(toQString(os::decodeNarrow(sCURRENT_PATH)));
  TimerPATH_INTERVAL->setEnabled(true);
}

bool TForm1::canClose() {
  // A search runs inside a handler; the window stays until it has returned.
  if (searchDepth_ == 0) return true;
  closeRequested_ = true;
  return false;
}

namespace {

// The walk holds one descriptor per level of the tree.
void raiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

bool haveDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

}  // namespace

int runSpanwick(int argc, char** argv) {
  if (!haveDisplay()) {
    std::fprintf(stderr, "spanwick: no display to open the window on\n");
    return 1;
  }
  resetSearchState();
  if (!g_servicesGiven) g_decimalSeparator = os::userDecimalSeparator();
  raiseOpenFileLimit();

  // The program takes no arguments of its own; only the program name goes on.
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication app(qtArgc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("spanwick"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
  Application::setTitle(QStringLiteral("Spanwick"));

  auto* form = new TForm1;
  // Centred on the whole desktop, never left of or above its corner.
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  const QPoint topLeft(std::max(desktop.left(), desktop.center().x() - form->width() / 2),
                       std::max(desktop.top(), desktop.center().y() - form->height() / 2));
  form->move(topLeft);
  form->show();
  const int result = app.exec();
  delete form;
  Form1 = nullptr;
  arrSEARCH_DIRS.clear();
  arrSEARCH_DIRS.shrink_to_fit();
  sCURRENT_PATH.clear();
  sCURRENT_PATH.shrink_to_fit();
  return result;
}
