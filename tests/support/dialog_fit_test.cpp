/*
 * Builds small dialogs, each meant to trip one of FitsSmallScreen's rules, and one that should
 * pass. For each case it checks that the failure message contains the expected text, or that the
 * check succeeds when no fault is given. EllipsizeTabs looks up GTK functions by name at run time
 * so that it can make the notebook's tab labels shorten with an ellipsis. Every dialog is built as
 * a fresh top-level window and destroyed before the next case starts.
 */
#include "dialog_fit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <dlfcn.h>

#include <functional>
#include <memory>

#include "gui_test.h"

namespace {

// Lets each tab label of the book shorten its text with an ellipsis: the toolkit then gives the
// tabs no more than the ellipsis needs, and they stay on view with their texts cut.
void EllipsizeTabs(wxNotebook* book) {
  using Fn = void (*)(void*, void*);
  // The lookups are resolved once, on the first call, and kept in statics. Because they are
  // statics, the capture-less lambda below can use them.
  static const auto nthPage = reinterpret_cast<void* (*)(void*, int)>(dlsym(RTLD_DEFAULT, "gtk_notebook_get_nth_page"));
  static const auto tabLabel =
      reinterpret_cast<void* (*)(void*, void*)>(dlsym(RTLD_DEFAULT, "gtk_notebook_get_tab_label"));
  static const auto forEach =
      reinterpret_cast<void (*)(void*, Fn, void*)>(dlsym(RTLD_DEFAULT, "gtk_container_foreach"));
  static const auto labelType = reinterpret_cast<unsigned long (*)()>(dlsym(RTLD_DEFAULT, "gtk_label_get_type"));
  static const auto isA =
      reinterpret_cast<int (*)(void*, unsigned long)>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
  static const auto ellipsize = reinterpret_cast<void (*)(void*, int)>(dlsym(RTLD_DEFAULT, "gtk_label_set_ellipsize"));
  // When any symbol is missing, ASSERT_TRUE records a failure and returns from this void function
  // before any tab is touched.
  ASSERT_TRUE(nthPage && tabLabel && forEach && labelType && isA && ellipsize);
  for (size_t page = 0; page < book->GetPageCount(); ++page) {
    // The toolkit's tab of a page is a box holding its label.
    forEach(
        tabLabel(book->GetHandle(), nthPage(book->GetHandle(), static_cast<int>(page))),
        [](void* child, void*) {
          // The lambda captures nothing, so it converts to the plain function pointer Fn that
          // gtk_container_foreach expects. Only children that are GTK labels are changed.
          if (isA(child, labelType())) ellipsize(child, 3);  // at the end
        },
        nullptr);
  }
}

// Small dialogs, each with one fault the check must name, and one without.
TEST(DialogFit, NamesEachFaultOfASmallDialog) {
  // One scenario: the name SCOPED_TRACE reports, how to fill the dialog, and a fragment the
  // failure message must contain.
  struct Case {
    const char* what;
    std::function<void(wxDialog*)> build;
    const char* fault;  // nullptr: the dialog fits
  };
  // Makes a builder for a six-page notebook with its tabs on the given side. The dialog is fitted
  // around the book, so the book's own size decides whether the tabs fit.
  const auto tabs = [](long side) {
    return [side](wxDialog* d) {
      auto* book = new wxNotebook(d, wxID_ANY, wxDefaultPosition, wxDefaultSize, side);
      // Pages wide enough for the tabs along the top, too low for them down the side.
      for (const char* label : {"Page 1", "Page 2", "Page 3", "Page 4", "Page 5", "Last page"})
        book->AddPage(new wxPanel(book, wxID_ANY, wxDefaultPosition, wxSize(700, 150)), label);
      auto* root = new wxBoxSizer(wxVERTICAL);
      root->Add(book, 0, wxEXPAND | wxALL, 5);
      d->SetSizerAndFit(root);
    };
  };
  // Wraps a factory for a single control. The control is added with proportion 0 and no wxEXPAND,
  // so it keeps the size it was created with; the toggle button's 40-pixel width depends on this.
  const auto one = [](std::function<wxWindow*(wxDialog*)> make) {
    return [make](wxDialog* d) {
      auto* root = new wxBoxSizer(wxVERTICAL);
      root->Add(make(d), 0, wxALL, 5);
      d->SetSizerAndFit(root);
    };
  };
  const Case cases[] = {
      {"tabs along the top", tabs(wxNB_TOP), nullptr},
      {"tabs shortened to an ellipsis",
       [&tabs](wxDialog* d) {
         // The notebook is the dialog's first child because the tabs builder creates it before
         // anything else.
         tabs(wxNB_TOP)(d);
         EllipsizeTabs(dynamic_cast<wxNotebook*>(d->GetChildren().front()));
       },
       "tab \"Last page\" is cut"},
      {"tabs down the side of a low page, behind scroll arrows", tabs(wxNB_LEFT), "tab \"Last page\" is not on view"},
      {"a label in its background colour",
       [](wxDialog* d) {
         // The id 7 appears in the expected message, because Name prints the class name and id
         // after the label.
         auto* label = new wxStaticText(d, 7, "Hidden words");
         label->SetBackgroundColour(*wxBLUE);
         label->SetForegroundColour(*wxBLUE);
         auto* root = new wxBoxSizer(wxVERTICAL);
         root->Add(label, 0, wxALL, 5);
         d->SetSizerAndFit(root);
       },
       "\"Hidden words\" (wxStaticText 7): its text is drawn in its background colour"},
      {"a panel over a button",
       [](wxDialog* d) {
         // There is no sizer, so these fixed positions stay. The button is created first, so the
         // panel is the second window named in the overlap message, placed at 60 x 60 + 10 + 20.
         new wxButton(d, 8, "Under", wxPoint(40, 10), wxSize(100, -1));
         new wxPanel(d, 9, wxPoint(10, 20), wxSize(60, 60));
         d->SetClientSize(200, 100);
       },
       "and \"\" (wxPanel 9) at 60 x 60 + 10 + 20 overlap"},
      {"a plain window past the dialog's edge",
       [](wxDialog* d) {
         new wxStaticText(d, wxID_ANY, "Left", wxPoint(10, 10));  // a sole child would fill the dialog
         // The window runs from x 150 to 250, but the client area is 200 wide. Its visible
         // rectangle is cut to 50 pixels, which differs from its size.
         new wxWindow(d, 10, wxPoint(150, 10), wxSize(100, 40));
         d->SetClientSize(200, 100);
       },
       "(wxWindow 10) is not wholly on view"},
      {"a field's value in its background colour", one([](wxDialog* d) {
         auto* field = new wxTextCtrl(d, 11, "Hidden value");
         // The background here is the theme's, so the foreground matches whatever the toolkit
         // draws behind the text.
         field->SetForegroundColour(field->GetBackgroundColour());
         return field;
       }),
       "(wxTextCtrl 11): its text is drawn in its background colour"},
      {"a field's value in the colour given to its background", one([](wxDialog* d) {
         auto* field = new wxTextCtrl(d, 12, "Hidden value");
         field->SetBackgroundColour(*wxBLUE);
         field->SetForegroundColour(*wxBLUE);
         return field;
       }),
       "(wxTextCtrl 12): its text is drawn in its background colour"},
      {"a toggle button narrower than its text", one([](wxDialog* d) {
         // Only the width is fixed. The expected text stops at "40 x " because the height depends
         // on the theme.
         return new wxToggleButton(d, 13, "A long toggle label", wxDefaultPosition, wxSize(40, -1));
       }),
       "(wxToggleButton 13): 40 x "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* dialog = new wxDialog(nullptr, wxID_ANY, "Fit", wxPoint(10, 10), wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    c.build(dialog);
    // FitsSmallScreen shows the dialog and leaves it shown, so it is destroyed explicitly below.
    const ::testing::AssertionResult fits = pldtest::FitsSmallScreen(dialog);
    if (c.fault)
      EXPECT_THAT(fits.message(), ::testing::HasSubstr(c.fault));
    else
      EXPECT_TRUE(fits);
    dialog->Destroy();
    pldtest::DestroyAllTopLevels();
  }
}

}  // namespace
