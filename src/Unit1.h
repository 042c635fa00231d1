#pragma once
// The main window of Spanwick, its handlers, and the search state they
// share.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/os/Volumes.h"
#include "platform/widgets/Components.h"
#include "platform/widgets/Grid.h"
#include "platform/widgets/Menus.h"
#include "search/Search.h"

// Search state: shared by the handlers for the whole life of the process.
// One thread, no locks.
extern bool bCANCEL_SEARCH;              // set by Cancel, cleared by every "Do Search"
extern std::int32_t iRESULT_COUNT;       // result rows in the grid, the number of the last
extern std::int32_t iFOUND_COUNT;        // rows appended since the last "Do Search"
extern std::int32_t iFILE_NAME_LENGTH;   // a full path longer than this is reported
extern std::int32_t iSELECTED_ROW;       // row of the current cell while it is a path cell, else 0
extern std::int32_t iPROGRESS_BMP_NUMBER;  // spinner frame to show next, 1 to 8
extern std::int32_t iPROGRESS_STEP_COUNT;  // enumerations closed since the last frame
extern bool bSEARCH_RUNNING;             // between start and stop of the progress feedback
extern std::string sCURRENT_PATH;        // directory entered last, ANSI text
extern std::vector<std::string> arrSEARCH_DIRS;  // root path of drive entry i
// Full paths of the folders the walk could not open since the last
// "Do Search", in the order met; narrow text.
extern std::vector<std::string> arrFOLDERS_NOT_READ;
// The folders whose walks gave the grid's rows (since the last Clear All,
// and those still being walked), each as its directory prefix: what a
// renaming plan never renames.
extern std::vector<std::string> arrSEARCHED_FOLDERS;

// Gives the search state its initial values.
void resetSearchState();

class TForm1 : public spanwick::widgets::TForm {
 public:
  using TComponent = spanwick::widgets::TComponent;
  using TRect = spanwick::widgets::TRect;

  // Builds the window and its components with the layout's values, then
  // runs FormCreate.
  TForm1();

  spanwick::widgets::TButton* ButtonFIND_FILE_NAME_LENGTH;
  spanwick::widgets::TButton* ButtonCANCEL;
  spanwick::widgets::TButton* ButtonCLEAR_ALL;
  spanwick::widgets::TStringGrid* StringGrid1;
  spanwick::widgets::TEdit* EditFILE_NAME_LENGTH_SETTING;
  spanwick::widgets::TComboBox* ComboBoxSELECT_SEARCH_DIR;
  spanwick::widgets::TLabel* LabelSEARCH;
  spanwick::widgets::TLabel* LabelFOR_ALL_FILES_GREATER_THAN;
  spanwick::widgets::TPanel* Panel1;
  spanwick::widgets::TImage* ImagePROGRESS;
  spanwick::widgets::TLabel* LabelPATH;
  spanwick::widgets::TTimer* TimerPATH_INTERVAL;
  // The grid's context menu.
  spanwick::widgets::TPopupMenu* PopupMenuRESULTS;
  spanwick::widgets::TMenuItem* MenuItemOPEN_FOLDER;
  spanwick::widgets::TMenuItem* MenuItemCOPY_PATHS;
  spanwick::widgets::TMenuItem* MenuItemCOPY_AS_TABLE;
  spanwick::widgets::TMenuItem* MenuItemCOPY_RENAMING_PLAN;
  spanwick::widgets::TMenuItem* MenuItemSELECT_ALL;
  spanwick::widgets::TMenuItem* MenuItemCOPY_FOLDERS_NOT_READ;

  void FormCreate(TComponent* Sender);
  void FormResize(TComponent* Sender);
  void ButtonFIND_FILE_NAME_LENGTHClick(TComponent* Sender);
  void ButtonCANCELClick(TComponent* Sender);
  void EditFILE_NAME_LENGTH_SETTINGChange(TComponent* Sender);
  void EditFILE_NAME_LENGTH_SETTINGClick(TComponent* Sender);
  void ButtonCLEAR_ALLClick(TComponent* Sender);
  void StringGrid1SelectCell(TComponent* Sender, std::int32_t ACol, std::int32_t ARow, bool& CanSelect);
  void StringGrid1DrawCell(TComponent* Sender, std::int32_t ACol, std::int32_t ARow, const TRect& Rect);
  void StringGrid1DblClick(TComponent* Sender);
  void TimerPATH_INTERVALTimer(TComponent* Sender);
  void PopupMenuRESULTSPopup(TComponent* Sender);
  void MenuItemOPEN_FOLDERClick(TComponent* Sender);
  void MenuItemCOPY_PATHSClick(TComponent* Sender);
  void MenuItemCOPY_AS_TABLEClick(TComponent* Sender);
  void MenuItemCOPY_RENAMING_PLANClick(TComponent* Sender);
  void MenuItemSELECT_ALLClick(TComponent* Sender);
  void MenuItemCOPY_FOLDERS_NOT_READClick(TComponent* Sender);

  // Walks one directory tree; the root as the drop-down or the user gave it.
  // A drive is walked on its own (the drives mounted in it are entries of
  // their own); a folder the user typed, with every file system mounted
  // below it.
  void procFileSearch(const std::string& PathName,
                      spanwick::os::Mounts mounts = spanwick::os::Mounts::StartsOwn);
  // Walks every fixed drive in the order of the drive list.
  void funcSEARCH_ALL_DRIVES();
  void procADVANCE_SEARCH_PROGRESS_BMP();
  // The label of the volume mounted at `Root`.
  std::u16string GetVolumeName(const std::string& Root);

  // The services the window works on; tests put fakes in place before the
  // window is created.
  static void setServices(spanwick::os::FileSystem* fileSystem, spanwick::os::Volumes* volumes,
                          std::u16string decimalSeparator);
  // How the window's searches read the tree (the mounts entered are each
  // search's own); benchmarks compare the ways of reading through it.
  spanwick::SearchOptions searchOptions;

 private:
  class WalkAdapter;
  void startSearchProgress();
  void stopSearchProgress();
  void searchProgressStep();
  void appendResultRow(std::string_view directoryPrefix, std::uint64_t directoryKey,
                       std::string_view name, std::int64_t length);
  bool canClose();
  void openContainingFolderOf(const std::string& path);
  // The selected rows that can hold results: first > last when none.
  void selectedResultRows(int& first, int& last) const;
  // The rows a copy of the table takes: the selected ones, or all when a
  // single cell is selected.
  void tableRows(int& first, int& last) const;
  // Reads the threshold box as "Do Search" does: true with the value, or
  // the search's message (and "Try again" in the box) and false; a text
  // that cannot be converted raises the error report.
  bool readThresholdBox(std::int32_t& value);
  // `text` is narrow text.
  void copyToClipboard(std::string text);

  int searchDepth_ = 0;
  // Directory prefixes of the walks under way, outermost first.
  std::vector<std::string> walking_;
  bool closeRequested_ = false;
};

extern TForm1* Form1;

// Program start-up: the application, the window, the event loop.
int runSpanwick(int argc, char** argv);
