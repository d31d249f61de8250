#pragma once
// The top-level window of one viewer: the Sequence and View menus, a two-field status bar whose
// message field clears itself, one canvas filling the client area, and a stack of extension
// modules pushed in front of the frame, each with a menu of its own.
//
// The program reads the canvas through the inline GetCanvas, so the field order below is part
// of the interface between the program and the library.
#include "model/export.h"
#include <wx/frame.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include <deque>

#include "base/command_ids.h"

class WXDLLIMPEXP_FWD_CORE wxMenu;
class WXDLLIMPEXP_FWD_CORE wxUpdateUIEvent;

namespace pld {

class pld_BrontelCanvas;
class pld_ExtensionModule;
class pld_MappingEvent;
class pld_OverlayingEvent;

class PLD_EXPORT pld_BrontelFrame : public wxFrame, public pld_CommandIds {
 public:
  pld_BrontelFrame(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
  // Pops the modules (deleting those added with the flag), sends ID_FRAME_GONE to the parent,
  // then lets the window tree (the canvas among it) go.
  ~pld_BrontelFrame() override;

  pld_BrontelCanvas* GetCanvas() const { return m_canvas; }
  // Menu commands that fail are reported (base/command_guard.h).
  bool ProcessEvent(wxEvent& event) override;
  // canvas must be a child of this frame; a previous canvas window is destroyed.
  void SetCanvas(pld_BrontelCanvas* canvas);

  // withMenu: the module builds its menu from the frame's id counter (appended under title) and
  // is deleted with the frame; otherwise it gets no menu and is only popped.
  void AddExtensionModule(pld_ExtensionModule* module, const wxString& title, bool withMenu);
  // Appends a copy of menu (ids, labels, help texts and kinds; no check marks, no submenus).
  void AppendMenuW(const wxMenu* menu, const wxString& title);
  // The last id handed out to a module.
  int GetNextMenuId() const { return m_nextMenuId; }

  // Fits the frame to the canvas when "Auto adjust frame size" is checked.
  void ResizeFrameIfRequired();
  // Icons of the frame (and of the volume view) from the canvas's thumbnails.
  void RefreshIcon();
  // The canvas's image data changed.
  void Reset();
  // Message field; cleared seconds after the last message.
  void SetInfoStatusText(const wxString& text, int seconds);
  void ClearInfoStatusText();

  class MyStatusTimer : public wxTimer {
   public:
    explicit MyStatusTimer(pld_BrontelFrame* frame) : m_frame(frame) {}
    void Notify() override;

   private:
    pld_BrontelFrame* m_frame;
  };
  // The timer that clears the message field (tests drive it).
  MyStatusTimer& GetStatusTimer() { return m_statusTimer; }

 private:
  // Puts text into the message field, widening the field when it would cut it.
  void ShowMessage(const wxString& text);
  void OnSequenceMenuCmd(wxCommandEvent& event);
  void OnToggleProjection(wxCommandEvent& event);
  void OnAutoFocus(wxCommandEvent& event);
  void OnSave3dData(wxCommandEvent& event);
  void OnSaveView(wxCommandEvent& event);
  void OnSaveGalleryView(wxCommandEvent& event);
  void OnAdjustFrameSize(wxCommandEvent& event);
  void OnVisualizeVolume(wxCommandEvent& event);
  void OnZoomIn(wxCommandEvent& event);
  void OnZoomOut(wxCommandEvent& event);
  void OnNormalZoom(wxCommandEvent& event);
  void OnPreferences(wxCommandEvent& event);
  void OnReverseAxis(wxCommandEvent& event);
  void OnShowWindowsAnnotation(wxCommandEvent& event);
  void OnShowInfo(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);
  void OnMove(wxMoveEvent& event);
  void OnInfoFollow(wxTimerEvent& event);
  void OnSizeOrShow(wxEvent& event);
  void KeepMinSizeInsideDecorations();
  void OnMappingChanged(pld_MappingEvent& event);
  void OnOverlayingChanged(pld_OverlayingEvent& event);

  int m_nextMenuId;
  std::deque<bool> m_deleteFlags;
  pld_BrontelCanvas* m_canvas;
  MyStatusTimer m_statusTimer;
  bool m_placing = false;  // a move back inside the work area is queued
  // Under a window manager a move asked for by the program happens later and brings no move
  // event of its own; until the canvas has settled, the info frame is placed again whenever the
  // canvas has moved on the screen.
  wxTimer m_infoFollow;
  wxPoint m_infoFollowFrom;
  wxStopWatch m_infoFollowSince;
};

}  // namespace pld
