#pragma once
// The info frame of a slice viewer's canvas: a mini frame beside the projection windows, created
// on first show and kept, hidden or shown, until the canvas goes (it is the canvas's child).
#include <wx/gdicmn.h>

#include <functional>
#include <vector>

class WXDLLIMPEXP_FWD_CORE wxFrame;
class WXDLLIMPEXP_FWD_CORE wxWindow;

namespace pld {

class pld_InfoFrame {
 public:
  // Null until created.
  wxFrame* Get() const { return m_frame; }
  bool IsShown() const;
  // Creates the frame as a child of parent; fill builds its contents, and resized is called after
  // each change of its size (its texts refit it).
  void Create(wxWindow* parent, const std::function<void(wxFrame*)>& fill, std::function<void()> resized);
  // Shows the created frame without taking the focus: the keys keep going where they went.
  void Show();
  void Hide();
  // Moves the shown frame's top-left to corner (screen coordinates) where it covers none of views
  // there; else to where it covers as little of them as the work area of their display allows.
  void MoveTo(const wxPoint& corner, const std::vector<wxRect>& views);

 private:
  wxFrame* m_frame = nullptr;
};

}  // namespace pld
