#include "Unit1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>

#include "drives/DriveCatalogue.h"
#include "platform/os/Locale.h"
#include "platform/os/NarrowText.h"
#include "platform/os/Process.h"
#include "platform/os/UserFolders.h"
#include "platform/widgets/Application.h"
#include "search/AnswerInTime.h"
#include "search/FolderListing.h"
#include "search/Search.h"
#include "search/Threshold.h"
#include "search/TypedFolder.h"
#include "ui/ResultsGridLayout.h"
#include "ui/ProgressFeedback.h"
#include "ui/RenamingPlan.h"
#include "ui/RenamingPlanTable.h"
#include "ui/ResultsText.h"

using spanwick::widgets::Application;
namespace os = spanwick::os;
namespace w = spanwick::widgets;

// Raised by the Cancel button and polled by the walk; each click on Do Search lowers it again.
bool bCANCEL_SEARCH = false;
// Number of the last result row in the grid. It runs on over several searches until Clear All,
// while iFOUND_COUNT restarts with each: 3 finds and then 2 more leave 5 here and 2 there.
std::int32_t iRESULT_COUNT = 0;
std::int32_t iFOUND_COUNT = 0;
std::int32_t iFILE_NAME_LENGTH = 0;
// Row whose path cell is selected, or 0 when the selection is in another column.
std::int32_t iSELECTED_ROW = 0;
std::int32_t iPROGRESS_BMP_NUMBER = 1;
std::int32_t iPROGRESS_STEP_COUNT = 0;
bool bSEARCH_RUNNING = false;
// Kept in the ANSI form that the label timer decodes, unlike the folder lists below, which hold
// narrow text.
std::string sCURRENT_PATH;
// Runs parallel to the combo box: entry i is the root of item i. The last item, All Fixed Drives,
// has no entry here.
std::vector<std::string> arrSEARCH_DIRS;
std::vector<std::string> arrFOLDERS_NOT_READ;
// Directory prefixes, each held once; the renaming plan uses them to split a path into the
// searched folder and the part below it.
std::vector<std::string> arrSEARCHED_FOLDERS;

TForm1* Form1 = nullptr;

// Has to run before the form is built: FormCreate appends to arrSEARCH_DIRS, and a leftover entry
// would shift the roots against the combo box items. The services given through setServices are
// left alone.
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
  arrFOLDERS_NOT_READ.clear();
  arrSEARCHED_FOLDERS.clear();
}

namespace {

// Null stands for the local file system, and likewise for the volumes below. Neither object is
// owned here, so both must outlive their use by the form.
os::FileSystem* g_fileSystem = nullptr;
os::Volumes* g_volumes = nullptr;
std::u16string g_decimalSeparator = u".";
bool g_servicesGiven = false;

os::FileSystem& fileSystem() { return g_fileSystem ? *g_fileSystem : os::localFileSystem(); }
os::Volumes& volumes() { return g_volumes ? *g_volumes : os::localVolumes(); }

// Both the item's caption and the key that the search click compares the box text with.
const std::u16string kAllFixedDrives = u"All Fixed Drives";
// Put into the threshold box after a refused text; a click on the box recognises it and empties
// it.
const std::u16string kTryAgain = u"Try again";

// An error whose message goes to the error report as it is.
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::u16string& message)
      : std::runtime_error(os::encodeNarrow(message)) {}
};

// The window's font: the system's sans font at the largest pixel size, up
// to 11, at which every caption fits the place the layout gives it; down
// to 6 where the family is drawn with a wide stand-in, since a caption cut
// by its neighbour says less than a small one.
w::TFont windowFont() {
  w::TFont font{u"", 11};
  struct Fit {
    const char16_t* text;
    int room;
  };
  // The rooms come from the bounds set in the constructor and must change with them. The first
  // label starts at 8 and the combo box at 109, which less a gap of 2 leaves 99 pixels; a button
  // 79 wide less 12 leaves 67.
  static const Fit fits[] = {
      {u"Search Directory(s)", 109 - 8 - 2},
      {u"for Full File Names Greater in Length than", 213 - 8 - 3},
      {u"Do Search", 79 - 12},
      {u"Clear All", 75 - 12},
  };
  // Tries the sizes from large to small and stops at the first that fits. If none does, the loop
  // ends with the height at 6, which is then used as it is.
  for (int pixels = 11; pixels >= 6; --pixels) {
    font.PixelHeight = pixels;
    bool fitsAll = true;
    for (const Fit& fit : fits) fitsAll = fitsAll && w::textWidth(font, fit.text) <= fit.room;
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
  // A share that is slow to answer: the window stays live, and Cancel ends
  // the wait.
  bool waitingForAnswer() override {
    Application::processMessages();
    return bCANCEL_SEARCH;
  }
  void cancelSeen() override { Application::beep(); }
  std::int64_t threshold() override { return iFILE_NAME_LENGTH; }
  void enteringDirectory(std::string_view fullPath) override {
    os::assignAnsiOfNarrow(sCURRENT_PATH, fullPath);
  }
  void report(std::string_view directoryPrefix, std::uint64_t directoryKey, std::string_view name,
              std::int64_t utf16Length) override {
    form_.appendResultRow(directoryPrefix, directoryKey, name, utf16Length);
  }
  void enumerationClosed() override { form_.searchProgressStep(); }
  void directoryNotRead(std::string_view fullPath) override {
    arrFOLDERS_NOT_READ.emplace_back(fullPath);
  }
  // A mount point of another drive below a drive entry is that drive's
  // own entry: passed over. A loop was not looked into, as a folder not
  // read was not.
  void mountNotEntered(std::string_view fullPath, spanwick::NotEntered why) override {
    if (why == spanwick::NotEntered::FileSystemLoop) arrFOLDERS_NOT_READ.emplace_back(fullPath);
  }

 private:
  // The adapter lives on the stack of procFileSearch, and canClose keeps the form alive until that
  // has returned.
  TForm1& form_;
};

// Call it before the form is constructed, because FormCreate already reads the volumes and the
// separator. Once called, even with null pointers, runSpanwick no longer replaces the separator
// with the user's own.
void TForm1::setServices(os::FileSystem* fileSystem, os::Volumes* volumes,
                         std::u16string decimalSeparator) {
  g_fileSystem = fileSystem;
  g_volumes = volumes;
  g_decimalSeparator = std::move(decimalSeparator);
  g_servicesGiven = true;
}

TForm1::TForm1() {
  Form1 = this;
  setCaption(u"Form1");
  setFont(windowFont());
  setIcon("MAINICON");

  ButtonFIND_FILE_NAME_LENGTH = new w::TButton(*this, u"Do Search");
  ButtonCANCEL = new w::TButton(*this, u"Cancel");
  ButtonCLEAR_ALL = new w::TButton(*this, u"Clear All");
  StringGrid1 = new w::TStringGrid(*this);
  EditFILE_NAME_LENGTH_SETTING = new w::TEdit(*this);
  ComboBoxSELECT_SEARCH_DIR = new w::TComboBox(*this);
  LabelSEARCH = new w::TLabel(*this);
  LabelFOR_ALL_FILES_GREATER_THAN = new w::TLabel(*this);
  Panel1 = new w::TPanel(*this);
  ImagePROGRESS = new w::TImage(*Panel1);
  LabelPATH = new w::TLabel(*Panel1);
  TimerPATH_INTERVAL = new w::TTimer(*this);
  PopupMenuRESULTS = new w::TPopupMenu(*this);
  MenuItemOPEN_FOLDER = PopupMenuRESULTS->addItem(u"&Open Containing Folder");
  PopupMenuRESULTS->addSeparator();
  MenuItemCOPY_PATHS = PopupMenuRESULTS->addItem(u"&Copy Path", {u'C'});
  MenuItemCOPY_AS_TABLE = PopupMenuRESULTS->addItem(u"Copy as &Table");
  MenuItemCOPY_RENAMING_PLAN = PopupMenuRESULTS->addItem(u"Copy Renaming &Plan");
  PopupMenuRESULTS->addSeparator();
  MenuItemSELECT_ALL = PopupMenuRESULTS->addItem(u"Select &All", {u'A'});
  PopupMenuRESULTS->addSeparator();
  MenuItemCOPY_FOLDERS_NOT_READ = PopupMenuRESULTS->addItem(u"Copy &Folders Not Read");

  // The strip lies under the controls that are shown on it.
  Panel1->sendToBack();
  Panel1->setBounds(0, 0, 892, 73);
  ImagePROGRESS->setBounds(677, 8, 25, 25);
  LabelPATH->setBounds(304, 44, 51, 13);
  LabelPATH->setCaption(u"LabelPATH");
  LabelSEARCH->move(8, 11);
  LabelSEARCH->setCaption(u"Search Directory(s)");
  LabelFOR_ALL_FILES_GREATER_THAN->move(8, 44);
  LabelFOR_ALL_FILES_GREATER_THAN->setCaption(u"for Full File Names Greater in Length than");
  ButtonFIND_FILE_NAME_LENGTH->setBounds(579, 8, 79, 25);
  ButtonCANCEL->setBounds(719, 8, 75, 25);
  ButtonCLEAR_ALL->setBounds(800, 8, 75, 25);
  EditFILE_NAME_LENGTH_SETTING->setBounds(213, 41, 61, 21);
  EditFILE_NAME_LENGTH_SETTING->setText(u"255");
  ComboBoxSELECT_SEARCH_DIR->setBounds(109, 8, 300, 21);
  StringGrid1->setColCount(3);
  StringGrid1->setRowCount(30);
  ComboBoxSELECT_SEARCH_DIR->setText(u"Select Search Directory");
  // The strip keeps its height and follows the width; the grid fills the
  // client area below it; everything else keeps its place.
  Panel1->setAlign(w::TAlign::Top);
  StringGrid1->setAlign(w::TAlign::Client);
  setClientSize(892, 562);

  setTabOrder(*ButtonFIND_FILE_NAME_LENGTH, *ButtonCANCEL);
  setTabOrder(*ButtonCANCEL, *ButtonCLEAR_ALL);
  setTabOrder(*ButtonCLEAR_ALL, *StringGrid1);
  setTabOrder(*StringGrid1, *EditFILE_NAME_LENGTH_SETTING);
  setTabOrder(*EditFILE_NAME_LENGTH_SETTING, *ComboBoxSELECT_SEARCH_DIR);

  ButtonFIND_FILE_NAME_LENGTH->onClick = std::bind_front(&TForm1::ButtonFIND_FILE_NAME_LENGTHClick, this);
  ButtonCANCEL->onClick = std::bind_front(&TForm1::ButtonCANCELClick, this);
  ButtonCLEAR_ALL->onClick = std::bind_front(&TForm1::ButtonCLEAR_ALLClick, this);
  EditFILE_NAME_LENGTH_SETTING->onChange =
      std::bind_front(&TForm1::EditFILE_NAME_LENGTH_SETTINGChange, this);
  EditFILE_NAME_LENGTH_SETTING->onClick =
      std::bind_front(&TForm1::EditFILE_NAME_LENGTH_SETTINGClick, this);
  TimerPATH_INTERVAL->onTimer = std::bind_front(&TForm1::TimerPATH_INTERVALTimer, this);
  StringGrid1->onSelectCell = std::bind_front(&TForm1::StringGrid1SelectCell, this);
  StringGrid1->onDrawCell = std::bind_front(&TForm1::StringGrid1DrawCell, this);
  StringGrid1->onDblClick = std::bind_front(&TForm1::StringGrid1DblClick, this);
  StringGrid1->setPopupMenu(PopupMenuRESULTS);
  PopupMenuRESULTS->onPopup = std::bind_front(&TForm1::PopupMenuRESULTSPopup, this);
  MenuItemOPEN_FOLDER->onClick = std::bind_front(&TForm1::MenuItemOPEN_FOLDERClick, this);
  MenuItemCOPY_PATHS->onClick = std::bind_front(&TForm1::MenuItemCOPY_PATHSClick, this);
  MenuItemCOPY_AS_TABLE->onClick = std::bind_front(&TForm1::MenuItemCOPY_AS_TABLEClick, this);
  MenuItemCOPY_RENAMING_PLAN->onClick = std::bind_front(&TForm1::MenuItemCOPY_RENAMING_PLANClick, this);
  MenuItemSELECT_ALL->onClick = std::bind_front(&TForm1::MenuItemSELECT_ALLClick, this);
  MenuItemCOPY_FOLDERS_NOT_READ->onClick =
      std::bind_front(&TForm1::MenuItemCOPY_FOLDERS_NOT_READClick, this);
  onResize = std::bind_front(&TForm1::FormResize, this);
  // The font that fits the captions at one scale may not at another: text
  // does not scale in proportion, as each size is drawn to whole pixels.
  onScaleChanged = [this](TComponent*) { setFont(windowFont()); };
  onCloseQuery = [this](TComponent*, bool& CanClose) { CanClose = canClose(); };

  Application::guarded([this] { FormCreate(this); });
}

void TForm1::FormCreate(TComponent*) {
  LabelPATH->setCaption(u"");
  setCaption(u"Spanwick BETA v1.1");
  ImagePROGRESS->setVisible(false);
  ImagePROGRESS->setTransparent(true);

  StringGrid1->setColWidth(0, spanwick::ui::kOrderColumnWidth);
  StringGrid1->setColWidth(1, spanwick::ui::kLengthColumnWidth);
  StringGrid1->setColWidth(2, spanwick::ui::pathColumnWidthAtCreation(StringGrid1->width()));
  StringGrid1->setCell(0, 0, u"Order");
  StringGrid1->setCell(1, 0, u"File Name Length");
  StringGrid1->setCell(2, 0, u"Full File Name");
  StringGrid1->setCol(1);
  StringGrid1->setRow(1);

  // On Windows this mode makes a drive without a medium fail the call instead of raising a system
  // message box, so it is set before the drives are looked at.
  volumes().setErrorMode(os::ErrorMode::FailCriticalErrors);

  const auto catalogue = spanwick::drives::buildDriveCatalogue(
      volumes(), g_decimalSeparator, [this](const std::string& root) { return GetVolumeName(root); });
  for (const auto& drive : catalogue) {
    // Item and root are added together to keep their positions equal; the search click looks the
    // root up by item index.
    ComboBoxSELECT_SEARCH_DIR->addItem(drive.text);
    arrSEARCH_DIRS.push_back(drive.root);
  }

  // Added after the drives, so its index equals the size of arrSEARCH_DIRS: with 3 drives it is
  // item 3, beyond the last root.
  ComboBoxSELECT_SEARCH_DIR->addItem(kAllFixedDrives);
  // Selects the first drive, or All Fixed Drives when the catalogue is empty.
  ComboBoxSELECT_SEARCH_DIR->setItemIndex(0);
}

// Reads the label under the fail-critical mode. The guard puts the former mode back after the
// label has been read, also when reading it throws.
std::u16string TForm1::GetVolumeName(const std::string& Root) {
  const os::ErrorMode previous = volumes().setErrorMode(os::ErrorMode::FailCriticalErrors);
  struct Restore {
    os::ErrorMode mode;
    ~Restore() { volumes().setErrorMode(mode); }
  } restore{previous};
  return volumes().volumeLabel(Root);
}

void TForm1::FormResize(TComponent*) {
  StringGrid1->setColWidth(0, spanwick::ui::kOrderColumnWidth);
  StringGrid1->setColWidth(1, spanwick::ui::kLengthColumnWidth);
  StringGrid1->setColWidth(2, spanwick::ui::pathColumnWidthAfterResize(StringGrid1->width(),
                                                                        StringGrid1->widestFittingColWidth(2)));
  StringGrid1->setRowCount(spanwick::ui::gridRowCount(StringGrid1->height(), iRESULT_COUNT));
}

void TForm1::ButtonFIND_FILE_NAME_LENGTHClick(TComponent*) {
  bCANCEL_SEARCH = false;
  iFOUND_COUNT = 0;
  arrFOLDERS_NOT_READ.clear();

  // A refused text leaves the threshold in force: a search running under
  // this click goes on with it instead of reporting every entry.
  std::int32_t threshold = 0;
  if (!readThresholdBox(threshold)) return;
  iFILE_NAME_LENGTH = threshold;

  ++searchDepth_;
  struct Leave {
    TForm1* form;
    ~Leave() {
      if (--form->searchDepth_ == 0 && form->closeRequested_) form->closeLater();
    }
  } leave{this};

  const std::u16string target = spanwick::trimControl(ComboBoxSELECT_SEARCH_DIR->text());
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
          os::encodeNarrow(target), os::workingDirectory(), os::homeFolder());
      // Asked aside: a folder on a share whose server is gone would hold
      // the window in the question. The window stays live meanwhile, and
      // Cancel, or the search's time allowed, ends the wait; a folder that
      // did not answer is one not read.
      std::optional<bool> isFolder;
      if (!folder.empty()) {
        os::FileSystem& fs = fileSystem();
        isFolder = spanwick::answerInTime(
            [&fs, folder] { return fs.isDirectory(folder); },
            [] {
              Application::processMessages();
              return bCANCEL_SEARCH;
            },
            searchOptions.answerTimeoutNs, searchOptions.waitPeriod);
        if (!isFolder) {
          stopSearchProgress();
          if (!bCANCEL_SEARCH) arrFOLDERS_NOT_READ.push_back(folder);
          Application::beep();
          Application::showMessage(spanwick::summaryMessage(iFOUND_COUNT, iFILE_NAME_LENGTH,
                                                                arrFOLDERS_NOT_READ.size()));
          return;
        }
      }
      if (folder.empty() || !*isFolder) {
        stopSearchProgress();
        Application::showMessage(u"Select a drive from the list or type the path of a folder");
        return;
      }
      procFileSearch(folder, os::Mounts::All);
    }
    stopSearchProgress();
  }

  // Every row on the screen before the box stops the grid's frames.
  StringGrid1->publishNow();
  Application::beep();
  Application::showMessage(spanwick::summaryMessage(iFOUND_COUNT, iFILE_NAME_LENGTH,
                                                        arrFOLDERS_NOT_READ.size()));
}

// Writes to value only when it returns true. A refusal shows a message and puts the retry prompt
// into the box.
bool TForm1::readThresholdBox(std::int32_t& value) {
  using Outcome = spanwick::ThresholdReading::Outcome;
  const auto reading = spanwick::readThreshold(EditFILE_NAME_LENGTH_SETTING->text());
  switch (reading.outcome) {
    case Outcome::NotANumber:
      Application::showMessage(spanwick::notValidNumberMessage(reading.trimmed));
      EditFILE_NAME_LENGTH_SETTING->setText(kTryAgain);
      return false;
    case Outcome::NotConvertible:
      // Leaves by exception, so the box keeps the text the user typed, unlike the two refusals
      // that replace it.
      throw ConvertError(spanwick::notValidIntegerMessage(reading.trimmed));
    case Outcome::OutOfRange:
      Application::showMessage(spanwick::notWithinRangeMessage(reading.trimmed));
      EditFILE_NAME_LENGTH_SETTING->setText(kTryAgain);
      return false;
    case Outcome::Accepted:
      break;
  }
  // The cast relies on values out of range having been turned away in the switch.
  value = static_cast<std::int32_t>(reading.value);
  return true;
}

void TForm1::ButtonCANCELClick(TComponent*) { bCANCEL_SEARCH = true; }

void TForm1::EditFILE_NAME_LENGTH_SETTINGChange(TComponent*) {}

void TForm1::EditFILE_NAME_LENGTH_SETTINGClick(TComponent*) {
  if (EditFILE_NAME_LENGTH_SETTING->text() == kTryAgain) EditFILE_NAME_LENGTH_SETTING->setText(u"");
}

// Walks one folder and returns when the walk is over. While it runs, its prefix is on walking_,
// from which Clear All rebuilds the list of searched folders.
void TForm1::procFileSearch(const std::string& PathName, os::Mounts mounts) {
  const std::string prefix = spanwick::directoryPrefix(PathName);
  if (std::find(arrSEARCHED_FOLDERS.begin(), arrSEARCHED_FOLDERS.end(), prefix) == arrSEARCHED_FOLDERS.end())
    arrSEARCHED_FOLDERS.push_back(prefix);
  walking_.push_back(prefix);
  struct Leave {
    std::vector<std::string>& walking;
    // Popping the last entry is right for nested searches too: the inner walk ends before the
    // outer one goes on. It also happens when the walk throws.
    ~Leave() { walking.pop_back(); }
  } leave{walking_};
  WalkAdapter adapter(*this);
  // A copy, so that the mounts chosen for this walk do not stay in the form's own options.
  spanwick::SearchOptions options = searchOptions;
  options.mounts = mounts;
  spanwick::searchTree(fileSystem(), PathName, adapter, options);
}

// Searches nothing when the drive roots cannot be listed. The cancel flag is not lowered between
// drives, so a cancel in one walk still holds for the next.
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
  // Row 0 holds the headings, so the count after the increment is also the number of the new row.
  const std::int32_t row = iRESULT_COUNT;
  StringGrid1->setRowCount(spanwick::ui::gridRowCount(StringGrid1->height(), row));
  StringGrid1->setCellNumber(0, row, row);
  StringGrid1->setCellNumber(1, row, length);
  StringGrid1->setCellPath(2, row, directoryPrefix, directoryKey, name);
  // With the current cell in column 1, StringGrid1SelectCell sets iSELECTED_ROW to 0, and the new
  // row is not drawn as a wrapped path.
  StringGrid1->setCol(1);
  StringGrid1->setRow(row);
  // Clear All may run in here and set iRESULT_COUNT to 0, so nothing after this call may rely on
  // the row just written.
  Application::processMessages();
}

void TForm1::ButtonCLEAR_ALLClick(TComponent*) {
  // Uses the old result count, before it is zeroed, so that the rows to be emptied are still
  // covered. iFOUND_COUNT stays as it is: a running search still reports finds whose rows were
  // cleared.
  StringGrid1->setRowCount(spanwick::ui::gridRowCount(StringGrid1->height(), iRESULT_COUNT));
  iRESULT_COUNT = 0;
  // Every row after the headings: cells emptied, height back to 24.
  StringGrid1->clearRows(1);
  // The rows a walk still under way appends are below its folder.
  arrSEARCHED_FOLDERS = walking_;
}

void TForm1::StringGrid1SelectCell(TComponent*, std::int32_t ACol, std::int32_t ARow, bool&) {
  iSELECTED_ROW = ACol == 2 ? ARow : 0;
}

void TForm1::StringGrid1DrawCell(TComponent*, std::int32_t ACol, std::int32_t ARow, const TRect& Rect) {
  if (ACol != 2 || ARow != iSELECTED_ROW || ARow == 0) return;
  const std::u16string text = StringGrid1->cell(ACol, ARow);
  if (text.empty()) return;
  using Canvas = w::TCanvas;
  Canvas* canvas = StringGrid1->canvas();
  constexpr unsigned kLayout = Canvas::WordBreak | Canvas::AlignRight | Canvas::NoPrefix;
  // The path is wrapped 2 pixels inside the cell on every side, where the
  // grid's own one-line text starts (Grid.h): clear of the focus rectangle
  // on the cell's edge, and with room for ink past the last glyph's
  // advance. The row grows to the text and those margins.
  constexpr int kMargin = 2;
  w::TRect textRect{Rect.Left + kMargin, Rect.Top + kMargin, Rect.Right - kMargin, Rect.Bottom - kMargin};
  w::TRect measured = textRect;
  const int height = canvas->drawText(text, measured, Canvas::CalcRect | kLayout);
  if (StringGrid1->rowHeight(ARow) < height + 2 * kMargin) {
    StringGrid1->setRowHeight(ARow, height + 2 * kMargin);
    return;
  }
  // The filled rectangle covers the grid's own one-line text to its foot
  // (within the row), so none of it shows under the text drawn here.
  textRect.Bottom = textRect.Top + height;
  const w::TRect filled{Rect.Left, Rect.Top, Rect.Right, std::min(Rect.Bottom, textRect.Bottom + kMargin)};
  canvas->fillRect(filled, StringGrid1->cellBackground(ACol, ARow));
  canvas->drawText(text, textRect, kLayout);
}

void TForm1::StringGrid1DblClick(TComponent*) {
  if (iSELECTED_ROW == 0) return;
  openContainingFolderOf(StringGrid1->cellBytes(2, iSELECTED_ROW));
}

void TForm1::openContainingFolderOf(const std::string& path) {
  const std::string directory(spanwick::ui::containingDirectory(path));
  w::openContainingFolder(*this, directory, path);
}

// Cuts the selection down to the rows that hold results. No overlap shows as first greater than
// last: 2 results and rows 5 to 7 selected give first 5 and last 2.
void TForm1::selectedResultRows(int& first, int& last) const {
  const w::TGridRect range = StringGrid1->selection();
  first = std::max(range.Top, 1);
  last = std::min(range.Bottom, iRESULT_COUNT);
}

void TForm1::PopupMenuRESULTSPopup(TComponent*) {
  // Only rows 1 to iRESULT_COUNT hold results: everything here is decided
  // without reading the cells, so the menu opens at once on any count.
  int first = 0;
  int last = 0;
  selectedResultRows(first, last);
  // Goes by the grid's current row and not iSELECTED_ROW, which is 0 unless the path column is
  // selected.
  MenuItemOPEN_FOLDER->setEnabled(StringGrid1->row() >= 1 && StringGrid1->row() <= iRESULT_COUNT);
  MenuItemCOPY_PATHS->setEnabled(first <= last);
  MenuItemCOPY_PATHS->setCaption(first < last ? u"&Copy Paths" : u"&Copy Path");
  MenuItemCOPY_AS_TABLE->setEnabled(iRESULT_COUNT > 0);
  MenuItemCOPY_RENAMING_PLAN->setEnabled(iRESULT_COUNT > 0);
  MenuItemSELECT_ALL->setEnabled(iRESULT_COUNT > 0);
  MenuItemCOPY_FOLDERS_NOT_READ->setEnabled(!arrFOLDERS_NOT_READ.empty());
}

void TForm1::MenuItemOPEN_FOLDERClick(TComponent*) {
  // The row the user pointed at, whichever of its cells is current.
  const std::string path = StringGrid1->cellBytes(2, StringGrid1->row());
  if (!path.empty()) openContainingFolderOf(path);
}

void TForm1::MenuItemCOPY_PATHSClick(TComponent*) {
  int first = 0;
  int last = 0;
  selectedResultRows(first, last);
  // Returns before the clipboard is touched, so what it holds is kept.
  if (first > last) return;
  const auto cell = [this](int col, int row, std::string& out) {
    StringGrid1->appendCellBytes(col, row, out);
  };
  std::string text = spanwick::ui::pathLines(cell, 2, first, last, w::Clipboard::lineBreak());
  if (!text.empty()) copyToClipboard(std::move(text));
}

// In a list of 10, one cell in row 4 gives rows 1 to 10, while two cells side by side in row 4
// give row 4 alone.
void TForm1::tableRows(int& first, int& last) const {
  const w::TGridRect range = StringGrid1->selection();
  first = 1;
  last = iRESULT_COUNT;
  // One cell selected stands for the whole list.
  if (range.Top != range.Bottom || range.Left != range.Right) selectedResultRows(first, last);
}

void TForm1::MenuItemCOPY_AS_TABLEClick(TComponent*) {
  int first = 0;
  int last = 0;
  tableRows(first, last);
  if (iRESULT_COUNT == 0) return;
  const auto cell = [this](int col, int row, std::string& out) {
    StringGrid1->appendCellBytes(col, row, out);
  };
  copyToClipboard(spanwick::ui::resultsTable(cell, first, last, w::Clipboard::lineBreak()));
}

void TForm1::MenuItemCOPY_RENAMING_PLANClick(TComponent*) {
  if (iRESULT_COUNT == 0) return;
  std::int32_t threshold = 0;
  if (!readThresholdBox(threshold)) return;
  int first = 0;
  int last = 0;
  tableRows(first, last);
  spanwick::ui::RenamingPlanner planner(threshold);
  // A new name must be free among all its folder holds, not only the rows.
  planner.setFolderLister([](std::string_view root, std::string_view folder,
                             const std::function<void(std::string_view)>& name) {
    // The folder as the walk was started on it: without the separator the
    // prefix ends in, but for a root ("/", "C:\").
    std::string start(root);
    if (start.size() > 1 && start.back() == os::kPathSeparator && !(start.size() == 3 && start[1] == ':'))
      start.pop_back();
    spanwick::search::listFolderNames(fileSystem(), start, folder, name);
  });
  std::string path;
  std::string length;
  for (int row = first; row <= last; ++row) {
    path.clear();
    length.clear();
    StringGrid1->appendCellBytes(2, row, path);
    StringGrid1->appendCellBytes(1, row, length);
    if (path.empty()) continue;
    // Below the outermost folder searched that holds it: a folder searched
    // inside another is one tree with it, and a path listed by both
    // searches is one row of it. A path under none (there is none such)
    // has nothing the plan may rename.
    std::size_t root = path.size();
    for (const std::string& folder : arrSEARCHED_FOLDERS)
      if (folder.size() < root && path.size() > folder.size() && path.starts_with(folder)) root = folder.size();
    planner.add(std::string_view(path).substr(0, root), std::string_view(path).substr(root),
                std::strtoll(length.c_str(), nullptr, 10));
  }
  std::string text;
  spanwick::ui::appendRenamingPlanTable(text, planner.plan(), '\t', w::Clipboard::lineBreak());
  copyToClipboard(std::move(text));
}

void TForm1::MenuItemSELECT_ALLClick(TComponent*) {
  if (iRESULT_COUNT == 0) return;
  // Starts below the headings and ends at the last result, so the blank rows that fill up the grid
  // stay out.
  StringGrid1->setSelection(w::TGridRect{1, 1, 2, iRESULT_COUNT});
}

void TForm1::MenuItemCOPY_FOLDERS_NOT_READClick(TComponent*) {
  if (arrFOLDERS_NOT_READ.empty()) return;
  copyToClipboard(spanwick::ui::lines(arrFOLDERS_NOT_READ, w::Clipboard::lineBreak()));
}

void TForm1::copyToClipboard(std::string text) {
  if (!w::Clipboard::setText(std::move(text)))
    Application::showMessage(u"The clipboard is in use by another program. Try again.");
}

void TForm1::startSearchProgress() {
  ImagePROGRESS->setVisible(true);
  iPROGRESS_STEP_COUNT = spanwick::ui::kProgressStepCountAtStart;
  bSEARCH_RUNNING = true;
  // Switched off and on around the new interval, so that a second search starts again with the
  // first-tick delay.
  TimerPATH_INTERVAL->setEnabled(false);
  TimerPATH_INTERVAL->setInterval(spanwick::ui::kPathLabelFirstTickMs);
  TimerPATH_INTERVAL->setEnabled(true);
}

void TForm1::stopSearchProgress() {
  ImagePROGRESS->setVisible(false);
  TimerPATH_INTERVAL->setEnabled(false);
  bSEARCH_RUNNING = false;
  LabelPATH->setCaption(u"");
}

void TForm1::searchProgressStep() {
  if (spanwick::ui::spinnerStep(iPROGRESS_STEP_COUNT)) procADVANCE_SEARCH_PROGRESS_BMP();
}

void TForm1::procADVANCE_SEARCH_PROGRESS_BMP() {
  const w::TBitmap frame = w::loadBitmapResource(spanwick::ui::frameResourceName(iPROGRESS_BMP_NUMBER));
  if (!frame.empty()) ImagePROGRESS->drawBitmap(frame, 0, 0);
  // Moves on even when the frame could not be loaded, so one missing picture does not hold up the
  // others.
  iPROGRESS_BMP_NUMBER = spanwick::ui::nextFrameNumber(iPROGRESS_BMP_NUMBER);
}

void TForm1::TimerPATH_INTERVALTimer(TComponent*) {
  // Works as a one-shot timer: it is off while the handler runs and is started again at the end
  // only if a search is still running.
  TimerPATH_INTERVAL->setEnabled(false);
  TimerPATH_INTERVAL->setInterval(spanwick::ui::kPathLabelTickMs);
  if (!bSEARCH_RUNNING) {
    LabelPATH->setCaption(u"");
    return;
  }
  // The shortened text is written back and stays until the walk enters another directory and
  // replaces it.
  sCURRENT_PATH = spanwick::ui::shortenPathLabel(sCURRENT_PATH);
  LabelPATH->setCaption(os::decodeAnsi(sCURRENT_PATH));
  TimerPATH_INTERVAL->setEnabled(true);
}

// Refuses to close during a search but remembers the request; the guard in the search click closes
// the window once the last search has returned.
bool TForm1::canClose() {
  // A search runs inside a handler; the window stays until it has returned.
  if (searchDepth_ == 0) return true;
  closeRequested_ = true;
  return false;
}

int runSpanwick(int argc, char** argv) {
  if (!Application::hasDisplay()) {
    std::fprintf(stderr, "spanwick: no display to open the window on\n");
    return 1;
  }
  resetSearchState();
  if (!g_servicesGiven) g_decimalSeparator = os::userDecimalSeparator();
  os::raiseOpenFileLimit();

  // The program takes no arguments of its own; only the program name goes on.
  int toolkitArgc = argc > 0 ? 1 : 0;
  Application::initialize(toolkitArgc, argv, "spanwick", "MAINICON");
  Application::setTitle(u"Spanwick");

  auto* form = new TForm1;
  // Centred on the whole desktop, never left of or above its corner.
  const w::TRect desktop = Application::desktopRect();
  // On a desktop 1920 wide starting at 0, a form 892 wide goes to 959 - 446 = 513. A form wider
  // than the desktop would give a negative offset, and max puts it at the left edge instead.
  form->move(std::max(desktop.Left, desktop.Left + (desktop.Width() - 1) / 2 - form->width() / 2),
             std::max(desktop.Top, desktop.Top + (desktop.Height() - 1) / 2 - form->height() / 2));
  form->show();
  const int result = Application::run();
  // The form goes before Application::finalize, while the toolkit its controls belong to is still
  // up.
  delete form;
  Form1 = nullptr;
  arrSEARCH_DIRS.clear();
  // clear() alone keeps the capacity; this asks for the memory to be given back before the program
  // ends.
  arrSEARCH_DIRS.shrink_to_fit();
  arrFOLDERS_NOT_READ.clear();
  arrFOLDERS_NOT_READ.shrink_to_fit();
  sCURRENT_PATH.clear();
  sCURRENT_PATH.shrink_to_fit();
  Application::finalize();
  return result;
}
