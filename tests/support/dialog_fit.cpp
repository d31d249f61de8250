#include "dialog_fit.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <dlfcn.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "gui_test.h"

namespace pldtest {

namespace {

// The width GTK gives an entry's text (single-line fields and spin buttons), looked up at run
// time like the other toolkit calls of the tests; -1 when it cannot be asked.
int EntryTextWidth(wxWindow* entry) {
  struct Rectangle {
    int x, y, width, height;
  };
  using TextArea = void (*)(void*, Rectangle*);
  static const auto textArea = reinterpret_cast<TextArea>(dlsym(RTLD_DEFAULT, "gtk_entry_get_text_area"));
  if (!textArea || !entry->GetHandle()) return -1;
  Rectangle r{0, 0, -1, -1};
  textArea(entry->GetHandle(), &r);
  return r.width;
}

std::string Name(wxWindow* w) {
  std::ostringstream out;
  out << "\"" << w->GetLabel().utf8_str() << "\" (" << w->GetClassInfo()->GetClassName() << " " << w->GetId() << ")";
  return out.str();
}

// The texts a control may show and whether each is shown whole; empty when all are.
std::string TextFaults(wxWindow* w) {
  std::ostringstream out;
  wxArrayString texts;
  if (auto* field = dynamic_cast<wxTextCtrl*>(w)) {
    if (field->IsMultiLine()) return "";
    texts.Add(field->GetValue());
  } else if (auto* spin = dynamic_cast<wxSpinCtrl*>(w)) {
    for (int v : {spin->GetValue(), spin->GetMin(), spin->GetMax()}) texts.Add(wxString::Format("%d", v));
  } else if (auto* choice = dynamic_cast<wxChoice*>(w)) {
    for (const wxString& item : choice->GetStrings())
      if (choice->GetSizeFromTextSize(choice->GetTextExtent(item).x).x > choice->GetSize().x)
        out << " item \"" << item.utf8_str() << "\" cut;";
    return out.str();
  } else if (dynamic_cast<wxStaticText*>(w) && w->GetForegroundColour() == w->GetBackgroundColour()) {
    return "";  // a swatch: its text is hidden on purpose
  } else if (dynamic_cast<wxStaticText*>(w) || dynamic_cast<wxButton*>(w) || dynamic_cast<wxCheckBox*>(w) ||
             dynamic_cast<wxRadioButton*>(w) || dynamic_cast<wxRadioBox*>(w)) {
    const wxSize best = w->GetBestSize(), size = w->GetSize();
    if (size.x < best.x || size.y < best.y)
      out << " " << size.x << " x " << size.y << " of its " << best.x << " x " << best.y << ";";
    return out.str();
  } else {
    return "";
  }
  const int room = EntryTextWidth(w);
  for (const wxString& t : texts) {
    const int need = w->GetTextExtent(t).x;
    if (room < need) out << " \"" << t.utf8_str() << "\" needs " << need << " px of its " << room << ";";
  }
  return out.str();
}

std::vector<wxBookCtrlBase*> Books(wxWindow* root) {
  std::vector<wxBookCtrlBase*> books;
  for (wxWindow* w : root->GetChildren()) {
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(w)) books.push_back(book);
    const std::vector<wxBookCtrlBase*> inner = Books(w);
    books.insert(books.end(), inner.begin(), inner.end());
  }
  return books;
}

// The rules of the header on what the dialog shows now.
std::string PageFaults(wxDialog* dialog) {
  std::ostringstream out;
  for (const ShownControl& s : ShownControls(dialog)) {
    if (s.rect.GetSize() != s.control->GetSize()) out << "\n  " << Name(s.control) << " is not wholly on view";
    const std::string text = TextFaults(s.control);
    if (!text.empty()) out << "\n  " << Name(s.control) << ":" << text;
  }
  const ::testing::AssertionResult apart = NothingOverlaps(dialog);
  if (!apart) out << "\n  " << apart.message();
  return out.str();
}

}  // namespace

std::vector<ShownControl> ShownControls(wxDialog* dialog) {
  std::vector<ShownControl> shown;
  const wxRect client(wxPoint(0, 0), dialog->GetClientSize());
  std::vector<wxWindow*> todo(dialog->GetChildren().begin(), dialog->GetChildren().end());
  while (!todo.empty()) {
    wxWindow* w = todo.back();
    todo.pop_back();
    if (!w->IsShown()) continue;
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(w)) {
      // Only the page on view; the book's tabs are its own.
      if (wxWindow* page = book->GetCurrentPage()) todo.push_back(page);
      continue;
    }
    if (dynamic_cast<wxControl*>(w)) {
      wxRect r(dialog->ScreenToClient(w->GetScreenPosition()), w->GetSize());
      r.Intersect(client);
      for (wxWindow* up = w->GetParent(); up != dialog; up = up->GetParent())
        r.Intersect(wxRect(dialog->ScreenToClient(up->GetScreenPosition()), up->GetClientSize()));
      if (!r.IsEmpty()) shown.push_back({w, r});
      continue;
    }
    todo.insert(todo.end(), w->GetChildren().begin(), w->GetChildren().end());
  }
  return shown;
}

::testing::AssertionResult NothingOverlaps(wxDialog* dialog) {
  const std::vector<ShownControl> shown = ShownControls(dialog);
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const ShownControl& a = shown[i];
      const ShownControl& b = shown[j];
      if (!a.rect.Intersects(b.rect)) continue;
      if (dynamic_cast<wxStaticBox*>(a.control) && a.rect.Contains(b.rect)) continue;
      if (dynamic_cast<wxStaticBox*>(b.control) && b.rect.Contains(a.rect)) continue;
      return ::testing::AssertionFailure() << Name(a.control) << " and " << Name(b.control) << " overlap";
    }
  return ::testing::AssertionSuccess();
}

wxSize SmallScreenRoom() {
  wxSize room(1366, 768 - 32);
  const int display = wxDisplay::GetFromPoint(wxPoint(0, 0));
  if (display != wxNOT_FOUND) {
    const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
    room.DecTo(area.GetSize());
  }
  return room;
}

::testing::AssertionResult FitsSmallScreen(wxDialog* dialog) {
  dialog->Show();
  if (!PumpUntilOnScreen(dialog)) return ::testing::AssertionFailure() << "the dialog did not come on screen";
  const wxSize client = dialog->GetClientSize();
  wxSize outer = dialog->GetSize();
  // Without a window manager, or before it told its frame: a title bar and borders' worth.
  const bool framed = outer != client;
  if (!framed) outer += wxSize(10, 40);
  std::cout << "dialog \"" << dialog->GetTitle().utf8_str() << "\": " << client.x << " x " << client.y
            << (framed ? ", with frame " : ", with a frame of about ") << outer.x << " x " << outer.y << std::endl;

  std::ostringstream faults;
  const wxSize room = SmallScreenRoom();
  if (outer.x > room.x || outer.y > room.y)
    faults << "\n  " << outer.x << " x " << outer.y << " does not fit " << room.x << " x " << room.y;
  const std::vector<wxBookCtrlBase*> books = Books(dialog);
  if (books.empty()) faults << PageFaults(dialog);
  for (wxBookCtrlBase* book : books) {
    const int kept = book->GetSelection();
    for (size_t page = 0; page < book->GetPageCount(); ++page) {
      book->SetSelection(page);
      PumpUntilIdle();
      const std::string f = PageFaults(dialog);
      if (!f.empty()) faults << "\n on page \"" << book->GetPageText(page).utf8_str() << "\":" << f;
    }
    book->SetSelection(kept);
  }
  if (faults.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "dialog \"" << dialog->GetTitle().utf8_str() << "\"" << faults.str();
}

}  // namespace pldtest
