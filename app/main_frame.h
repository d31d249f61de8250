#pragma once
// The program's lasting window: the log window, the File menu that every viewer frame shares,
// the count of open viewers and the open routine.
#include <wx/arrstr.h>
#include <wx/frame.h>

#include <map>

#include "base/command_ids.h"
#include "controls/keyboard_owner.h"
#include "image_list.h"
#include "viewer_factory.h"

class wxLogChain;
class wxLogTextCtrl;
class wxTextCtrl;
class wxMenu;
class wxUpdateUIEvent;

namespace brontel {

// Ids of the File menu, in the main frame and in every viewer frame.
enum : int {
  ID_QUIT = 3000,
  ID_OPEN = 3001,
  ID_ABOUT = 3002,
  ID_RELOAD = 3003,
  ID_SHOW_LOG = 3004,
};
// Sent by a viewer frame, with itself as client data, while it is destroyed.
constexpr int ID_VIEWER_GONE = pld::pld_CommandIds::ID_FRAME_GONE;

class MainFrame : public wxFrame {
 public:
  MainFrame(const wxString& title, int id);
  ~MainFrame() override;

  // isMain: the main frame's variant; else the one inserted into viewer frames.
  static wxMenu* CreateFileMenu(bool isMain);

  // Every request to show files: start-up arguments, a second start's list, File/Open.
  // May remove the first element (an option).
  void OpenFiles(wxArrayString& args);
  // One window over files as a time sequence; null (reason logged) when none opens.
  ViewerFrame* OpenWin(const wxArrayString& files, const wxPoint& pos, const wxSize& size, bool keepHidden);
  // The same with a label image; overlays[k] belongs to images[k].
  ViewerFrame* OpenWin(const wxArrayString& images, const wxArrayString& overlays, const wxPoint& pos,
                       const wxSize& size, bool keepHidden);

  template <class T>
  ViewerFrame* CreateWin(const wxArrayString& files, const wxPoint& pos, const wxSize& size, bool binary);

  template <class T, class O>
  ViewerFrame* CreateWin(const wxArrayString& images, const wxArrayString& overlays, const wxPoint& pos,
                         const wxSize& size, bool binary);

  // Takes a new viewer into the program: counts it, gives it the File menu at position 0 and
  // titles it after its first file.
  void AdoptViewer(wxFrame* frame, const wxString& firstFile);

  // Shows and raises the log window (an empty request of a second start).
  void ShowLogWindow();

  // Replaces a viewer by one freshly read from its own files, at its place and with its view
  // settings; when the files cannot be opened the old viewer stays and the reason is logged.
  void ReloadFrame(wxFrame* frame);

  int GetViewerCount() const { return static_cast<int>(viewers.size()); }
  bool IsLogShown() const { return logShown; }
  const wxArrayString& GetLastFiles() const { return lastFiles; }
  wxTextCtrl* GetLogText() const { return logText; }

 private:
  void OnOpen(wxCommandEvent& event);
  void OnReload(wxCommandEvent& event);
  void OnShowLog(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  void OnCloseChild(wxUpdateUIEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);

  // owner: the window the dialog belongs to, in front of which a window manager shows it.
  void OpenWithDialog(const wxArrayString& args, wxWindow* owner);
  template <class T>
  ViewerFrame* CreateLabeledWin(qub::ImgVoxelType overlayType, const wxArrayString& images,
                                const wxArrayString& overlays, const wxPoint& pos, const wxSize& size, bool binary);

  wxLogTextCtrl* logTarget = nullptr;  // owned by logChain
  wxTextCtrl* logText = nullptr;
  wxLogChain* logChain = nullptr;  // owned by the toolkit as the active log target
  // Counted by identity, never below zero; each with the files it was opened from.
  std::map<const wxWindow*, pld::WindowFiles> viewers;
  bool logShown = true;
  wxArrayString lastFiles;
  wxString lastPath;
  // When the open or reload under way was asked for: its new viewers do not take the keys from a
  // program the user went to since.
  pld::KeyboardOwner::Moment requested;
};

#define BRONTEL_EXTERN_CREATE_WIN(T) \
  extern template ViewerFrame* MainFrame::CreateWin<T>(const wxArrayString&, const wxPoint&, const wxSize&, bool);
BRONTEL_VIEWER_TYPES(BRONTEL_EXTERN_CREATE_WIN)
#undef BRONTEL_EXTERN_CREATE_WIN

#define BRONTEL_EXTERN_CREATE_LABELED_WIN(T, O)                                                                       \
  extern template ViewerFrame* MainFrame::CreateWin<T, O>(const wxArrayString&, const wxArrayString&, const wxPoint&, \
                                                          const wxSize&, bool);
BRONTEL_LABELED_VIEWER_TYPES(BRONTEL_EXTERN_CREATE_LABELED_WIN)
#undef BRONTEL_EXTERN_CREATE_LABELED_WIN

// The frame whose menu bar holds the menu that sent a command; for a command sent by a window (no
// menu involved), that window's frame; null when there is none.
wxWindow* SenderFrame(const wxCommandEvent& event);

// True when every file has the voxel type; else logs the first file that differs.
bool CheckImagesTypeLogErrors(qub::ImgVoxelType type, const wxArrayString& files);

}  // namespace brontel
