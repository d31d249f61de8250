#include "viewer/info_frame.h"

#include "viewer/placement.h"

#include <wx/minifram.h>

#include <utility>

namespace pld {

bool pld_InfoFrame::IsShown() const { return m_frame != nullptr && m_frame->IsShown(); }

void pld_InfoFrame::Create(wxWindow* parent, const std::function<void(wxFrame*)>& fill, std::function<void()> resized) {
  m_frame = new wxMiniFrame(parent, wxID_ANY, "Info frame", wxDefaultPosition, wxDefaultSize, 0);
  fill(m_frame);
  // As large as its texts need at the toolkit's font and no larger, so that no value is cut (a
  // complex value takes two long lines, a larger font widens every row). Without a maximum the
  // window manager shows it at the toolkit's default size, which the toolkit never learns of.
  m_frame->SetMaxSize(m_frame->GetMinSize());
  m_frame->Bind(wxEVT_SIZE, [resized = std::move(resized)](wxSizeEvent& e) {
    e.Skip();
    resized();
  });
}

void pld_InfoFrame::Show() {
  if (m_frame) m_frame->ShowWithoutActivating();
}

void pld_InfoFrame::Hide() {
  if (m_frame) m_frame->Hide();
}

void pld_InfoFrame::MoveTo(const wxPoint& corner, const std::vector<wxRect>& views) {
  if (!IsShown() || views.empty()) return;
  wxRect all = views[0];
  for (const wxRect& v : views) all.Union(v);
  m_frame->Move(pld_RectBeside(m_frame->GetSize(), views, pld_WorkAreaFor(all), corner).GetPosition());
}

}  // namespace pld
