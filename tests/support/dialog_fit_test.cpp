#include "dialog_fit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <functional>
#include <memory>

#include "gui_test.h"

namespace {

// Small dialogs, each with one fault the check must name, and one without.
TEST(DialogFit, NamesEachFaultOfASmallDialog) {
  struct Case {
    const char* what;
    std::function<void(wxDialog*)> build;
    const char* fault;  // nullptr: the dialog fits
  };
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
  const Case cases[] = {
      {"tabs along the top", tabs(wxNB_TOP), nullptr},
      {"tabs down the side of a low page, behind scroll arrows", tabs(wxNB_LEFT), "tab \"Last page\" is not on view"},
      {"a label in its background colour",
       [](wxDialog* d) {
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
         new wxButton(d, 8, "Under", wxPoint(40, 10), wxSize(100, -1));
         new wxPanel(d, 9, wxPoint(10, 20), wxSize(60, 60));
         d->SetClientSize(200, 100);
       },
       "and \"\" (wxPanel 9) at 60 x 60 + 10 + 20 overlap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* dialog = new wxDialog(nullptr, wxID_ANY, "Fit", wxPoint(10, 10), wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    c.build(dialog);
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
