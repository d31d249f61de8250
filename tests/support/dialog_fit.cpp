#include "dialog_fit.h"

#include <wx/bookctrl.h>
#include <wx/choice.h>
#include <wx/dirctrl.h>
#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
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
  out << "\"" << w->GetLabel().utf8_str() << "\" (" << wxString(w->GetClassInfo()->GetClassName()).utf8_str() << " "
      << w->GetId() << ")";
  return out.str();
}

std::string Place(const wxRect& r) {
  std::ostringstream out;
  out << r.width << " x " << r.height << " + " << r.x << " + " << r.y;
  return out.str();
}

// A text drawn in the colour of its background is not seen, whatever its size.
std::string InvisibleText(wxWindow* w) {
  wxString text = w->GetLabel();
  if (auto* field = dynamic_cast<wxTextCtrl*>(w)) text = field->GetValue();
  if (text.empty() || w->GetForegroundColour() != w->GetBackgroundColour()) return "";
  return " its text is drawn in its background colour;";
}

// Lists and trees scroll what they show: smaller than they would like is how they are used.
bool Scrolls(wxWindow* w) {
  return dynamic_cast<wxListBox*>(w) || dynamic_cast<wxListCtrl*>(w) || dynamic_cast<wxTreeCtrl*>(w) ||
         dynamic_cast<wxGenericDirCtrl*>(w);
}

// The texts a control may show and whether each is shown whole, and whether a control other than
// a list is as large as it asks to be; empty when all are.
std::string TextFaults(wxWindow* w) {
  std::ostringstream out;
  out << InvisibleText(w);
  wxArrayString texts;
  if (auto* field = dynamic_cast<wxTextCtrl*>(w)) {
    if (field->IsMultiLine()) return out.str();
    texts.Add(field->GetValue());
  } else if (auto* spin = dynamic_cast<wxSpinCtrl*>(w)) {
    for (int v : {spin->GetValue(), spin->GetMin(), spin->GetMax()}) texts.Add(wxString::Format("%d", v));
  } else if (auto* choice = dynamic_cast<wxChoice*>(w)) {
    for (const wxString& item : choice->GetStrings())
      if (choice->GetSizeFromTextSize(choice->GetTextExtent(item).x).x > choice->GetSize().x)
        out << " item \"" << item.utf8_str() << "\" cut;";
    return out.str();
  } else if (dynamic_cast<wxControl*>(w) && !Scrolls(w)) {
    const wxSize best = w->GetBestSize(), size = w->GetSize();
    if (size.x < best.x || size.y < best.y)
      out << " " << size.x << " x " << size.y << " of its " << best.x << " x " << best.y << ";";
    return out.str();
  } else {
    return out.str();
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

// Where w's outer edge lies in the dialog. GTK tells the screen position of a window's inside,
// past a border it draws itself; its place in its parent is its outer edge's, except on a book's
// page, which has no border.
wxPoint Origin(wxDialog* dialog, wxWindow* w) {
  wxWindow* parent = w->GetParent();
  if (dynamic_cast<wxBookCtrlBase*>(parent)) return dialog->ScreenToClient(w->GetScreenPosition());
  return dialog->ScreenToClient(parent->ClientToScreen(w->GetPosition()));
}

// Calls visit with the children of parent a user sees, each cut to clip (the part of parent on
// view), then does the same for each of them that holds windows of its own: a panel or plain
// window, and a book, whose one child on view is its current page (its tabs are its own).
void EachLevel(wxDialog* dialog, wxWindow* parent, const wxRect& clip,
               const std::function<void(const std::vector<ShownControl>&)>& visit) {
  std::vector<wxWindow*> children(parent->GetChildren().begin(), parent->GetChildren().end());
  if (auto* book = dynamic_cast<wxBookCtrlBase*>(parent)) children.assign(1, book->GetCurrentPage());
  std::vector<ShownControl> shown;
  for (wxWindow* w : children) {
    if (!w || !w->IsShown() || w->IsTopLevel()) continue;
    wxRect r(Origin(dialog, w), w->GetSize());
    r.Intersect(clip);
    if (!r.IsEmpty()) shown.push_back({w, r});
  }
  visit(shown);
  for (const ShownControl& s : shown) {
    if (dynamic_cast<wxBookCtrlBase*>(s.control)) {
      EachLevel(dialog, s.control, s.rect, visit);
    } else if (!dynamic_cast<wxControl*>(s.control)) {
      const wxRect inner(dialog->ScreenToClient(s.control->ClientToScreen(wxPoint(0, 0))), s.control->GetClientSize());
      EachLevel(dialog, s.control, inner.Intersect(s.rect), visit);
    }
  }
}

void EachLevel(wxDialog* dialog, const std::function<void(const std::vector<ShownControl>&)>& visit) {
  EachLevel(dialog, dialog, wxRect(wxPoint(0, 0), dialog->GetClientSize()), visit);
}

// Whether each tab of a notebook is shown whole in its strip: GTK unmaps the tabs that its scroll
// arrows keep out of view. Empty when all are.
std::string TabFaults(wxBookCtrlBase* book) {
  auto* notebook = dynamic_cast<wxNotebook*>(book);
  if (!notebook || !notebook->IsShownOnScreen()) return "";
  struct Rectangle {
    int x, y, width, height;
  };
  struct Requisition {
    int width, height;
  };
  static const auto nthPage = reinterpret_cast<void* (*)(void*, int)>(dlsym(RTLD_DEFAULT, "gtk_notebook_get_nth_page"));
  static const auto tabLabel =
      reinterpret_cast<void* (*)(void*, void*)>(dlsym(RTLD_DEFAULT, "gtk_notebook_get_tab_label"));
  static const auto mapped = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
  static const auto allocation =
      reinterpret_cast<void (*)(void*, Rectangle*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
  static const auto preferred = reinterpret_cast<void (*)(void*, Requisition*, Requisition*)>(
      dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_size"));
  static const auto translate = reinterpret_cast<int (*)(void*, void*, int, int, int*, int*)>(
      dlsym(RTLD_DEFAULT, "gtk_widget_translate_coordinates"));
  void* gtkBook = notebook->GetHandle();
  if (!nthPage || !tabLabel || !mapped || !allocation || !preferred || !translate || !gtkBook)
    return "\n  the tabs of the notebook cannot be asked where they are";
  std::ostringstream out;
  Rectangle area{0, 0, 0, 0};
  allocation(gtkBook, &area);
  for (size_t page = 0; page < notebook->GetPageCount(); ++page) {
    void* label = tabLabel(gtkBook, nthPage(gtkBook, static_cast<int>(page)));
    Rectangle r{0, 0, 0, 0};
    Requisition natural{0, 0};
    int x = -1, y = -1;
    if (label) {
      allocation(label, &r);
      // Not the least it may get: a label that may shorten its text asks for almost nothing.
      preferred(label, nullptr, &natural);
    }
    const std::string tab = "\n  tab \"" + std::string(notebook->GetPageText(page).utf8_str()) + "\"";
    if (!label || !mapped(label) || !translate(label, gtkBook, 0, 0, &x, &y) || x < 0 || y < 0 ||
        x + r.width > area.width || y + r.height > area.height)
      out << tab << " is not on view";
    else if (r.width < natural.width || r.height < natural.height)
      out << tab << " is cut: " << r.width << " x " << r.height << " of its " << natural.width << " x "
          << natural.height;
  }
  return out.str();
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
  EachLevel(dialog, [&](const std::vector<ShownControl>& level) {
    for (const ShownControl& s : level)
      if (dynamic_cast<wxControl*>(s.control) || s.control->GetChildren().empty()) shown.push_back(s);
  });
  return shown;
}

::testing::AssertionResult NothingOverlaps(wxDialog* dialog) {
  std::ostringstream out;
  EachLevel(dialog, [&](const std::vector<ShownControl>& level) {
    for (size_t i = 0; i < level.size(); ++i)
      for (size_t j = i + 1; j < level.size(); ++j) {
        const ShownControl& a = level[i];
        const ShownControl& b = level[j];
        if (!a.rect.Intersects(b.rect)) continue;
        if (dynamic_cast<wxStaticBox*>(a.control) && a.rect.Contains(b.rect)) continue;
        if (dynamic_cast<wxStaticBox*>(b.control) && b.rect.Contains(a.rect)) continue;
        if (out.str().empty())
          out << Name(a.control) << " at " << Place(a.rect) << " and " << Name(b.control) << " at " << Place(b.rect)
              << " overlap";
      }
  });
  if (out.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << out.str();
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
      const std::string f = PageFaults(dialog) + TabFaults(book);
      if (!f.empty()) faults << "\n on page \"" << book->GetPageText(page).utf8_str() << "\":" << f;
    }
    book->SetSelection(kept);
  }
  if (faults.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "dialog \"" << dialog->GetTitle().utf8_str() << "\"" << faults.str();
}

}  // namespace pldtest
