#include "viewer/export/export_sequence_dialog.h"

#include "base/command_ids.h"
#include "viewer/export/export_processors.h"
#include "viewer/pld_canvas.h"
#include "wdr/export_wdr.h"

#include <qub/exceptions.h>

#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <climits>
#include <exception>
#include <initializer_list>
#include <utility>

namespace pld {

namespace {

template <class W>
W* Find(wxWindow* parent, int id) {
  return static_cast<W*>(parent->FindWindow(id));
}

ExportChooser& Chooser() {
  static ExportChooser chooser;
  return chooser;
}

int Choose(wxWindow* parent, const wxString& message, const wxString& wildcard, long style, wxString& path) {
  if (Chooser()) return Chooser()(parent, message, wildcard, style, path);
  if (!wildcard.empty()) {
    wxFileDialog dialog(parent, message, wxEmptyString, wxEmptyString, wildcard, style);
    const int result = dialog.ShowModal();
    if (result == wxID_OK) path = dialog.GetPath();
    return result;
  }
  // In the working directory: without a start folder the toolkit starts on its list of recent
  // files, where no folder can be typed.
  wxDirDialog dialog(parent, message, wxGetCwd(), style);
  const int result = dialog.ShowModal();
  if (result == wxID_OK) path = dialog.GetPath();
  return result;
}

}  // namespace

void SetExportChooser(ExportChooser chooser) { Chooser() = std::move(chooser); }

ExportSequenceDialog::ExportSequenceDialog(wxWindow* parent, pld_BrontelCanvas* canvas)
    : wxPanel(parent, wxID_ANY),
      m_parent(parent),
      m_single(Find<wxCheckBox>(parent, ID_SEQ_SINGLE)),
      m_first(Find<wxSpinCtrl>(parent, ID_SEQ_FIRST)),
      m_last(Find<wxSpinCtrl>(parent, ID_SEQ_LAST)),
      m_step(Find<wxSpinCtrl>(parent, ID_SEQ_STEP)),
      m_images(Find<wxRadioButton>(parent, ID_SEQ_IMAGES)),
      m_avi(Find<wxRadioButton>(parent, ID_SEQ_AVI)),
      m_gif(Find<wxRadioButton>(parent, ID_SEQ_GIF)),
      m_fieldLabel(Find<wxStaticText>(parent, ID_SEQ_FIELD_LABEL)),
      m_field(Find<wxTextCtrl>(parent, ID_SEQ_FIELD)),
      m_iterator(0, 0),
      m_canvas(canvas) {
  // Takes no room in the parent's layout and shows nothing.
  Hide();
  m_iterator = canvas->GetImageIterator();
  m_template = wxString::FromUTF8(m_iterator.GetNamePattern());
  m_fps = m_iterator.GetFPS();

  m_single->SetValue(false);
  m_first->SetRange(m_iterator.GetAvailableFirst(), m_iterator.GetAvailableLast());
  m_first->SetValue(m_iterator.GetFirst());
  m_last->SetRange(m_iterator.GetAvailableFirst(), m_iterator.GetAvailableLast());
  m_last->SetValue(m_iterator.GetLast());
  m_step->SetRange(1, m_iterator.GetLast() - m_iterator.GetFirst() + 1);
  m_step->SetValue(m_iterator.GetStep());
  m_images->SetValue(true);
  m_fieldLabel->SetLabel("Name template:");
  m_field->ChangeValue(m_template);

  m_parent->Bind(wxEVT_RADIOBUTTON, &ExportSequenceDialog::OnOutputFormat, this, ID_SEQ_IMAGES, ID_SEQ_GIF);
  m_parent->Bind(wxEVT_CHECKBOX, &ExportSequenceDialog::OnSingleImage, this, ID_SEQ_SINGLE);
  m_parent->Bind(wxEVT_BUTTON, &ExportSequenceDialog::OnOK, this, wxID_OK);
}

ExportSequenceDialog::~ExportSequenceDialog() {
  m_parent->Unbind(wxEVT_RADIOBUTTON, &ExportSequenceDialog::OnOutputFormat, this, ID_SEQ_IMAGES, ID_SEQ_GIF);
  m_parent->Unbind(wxEVT_CHECKBOX, &ExportSequenceDialog::OnSingleImage, this, ID_SEQ_SINGLE);
  m_parent->Unbind(wxEVT_BUTTON, &ExportSequenceDialog::OnOK, this, wxID_OK);
}

void ExportSequenceDialog::OnSingleImage(wxCommandEvent& event) {
  const bool checked = event.GetInt() != 0;
  if (checked == m_singleImage) return;
  m_singleImage = checked;
  for (wxWindow* w :
       std::initializer_list<wxWindow*>{m_first, m_last, m_step, m_images, m_avi, m_gif, m_fieldLabel, m_field})
    w->Enable(!checked);
}

void ExportSequenceDialog::OnOutputFormat(wxCommandEvent& event) {
  const int id = event.GetId();
  if (id == ID_SEQ_IMAGES) {
    if (m_outputMode == 0) return;
    if (CheckFPS()) {
      m_fieldLabel->SetLabel("Name template:");
      m_field->ChangeValue(m_template);
      m_outputMode = 0;
    } else {
      (m_outputMode == 1 ? m_avi : m_gif)->SetValue(true);
    }
    return;
  }
  const int mode = id == ID_SEQ_AVI ? 1 : 2;
  if (m_outputMode != 0) {
    m_outputMode = mode;
    return;
  }
  if (CheckNameTemplate()) {
    m_fieldLabel->SetLabel("FPS:");
    m_field->ChangeValue(wxString::Format("%d", m_fps));
    m_outputMode = mode;
  } else {
    m_images->SetValue(true);
  }
}

void ExportSequenceDialog::OnOK(wxCommandEvent& event) {
  if (!m_single->GetValue()) {
    const bool ok = m_images->GetValue() ? CheckNameTemplate() : CheckFPS();
    if (!ok) return;  // consumed: the dialog stays open
  }
  // On to the parent's own check, or the dialog's default OK.
  event.Skip();
}

bool ExportSequenceDialog::CheckFPS() {
  const wxString field = m_field->GetValue();
  long value = 0;
  const bool parsed = field.ToLong(&value, 10);
  if (parsed && value >= 1 && value <= INT_MAX) {
    m_fps = static_cast<int>(value);
    return true;
  }
  // A whole number too large for a long is no unreadable text either.
  wxString digits = field.Strip(wxString::both);
  if (digits.StartsWith("+")) digits.Remove(0, 1);
  const bool huge = (parsed && value > INT_MAX) ||
                    (!parsed && !digits.empty() && digits.find_first_not_of("0123456789") == wxString::npos);
  wxString text = parsed ? "The FPS value must not be zero or negative."
                         : "Unable to read the FPS which should be a positive integer number.";
  if (huge) text = wxString::Format("The FPS value is too large; it may be at most %d.", INT_MAX);
  text += "\n\nContinue with the previous value of the FPS instead?";
  return wxMessageBox(text, "Strange FPS", wxYES_NO | wxCENTRE | wxICON_EXCLAMATION, nullptr) == wxYES;
}

bool ExportSequenceDialog::CheckNameTemplate() {
  const wxString text = m_field->GetValue();
  if (text.Find('X') != wxNOT_FOUND) {
    // A path is refused outright: the dialog stays open for a file name.
    try {
      hyx::ImageIterator(m_iterator).SetNamePattern(std::string(text.utf8_str()));
    } catch (const qub::InternalException& e) {
      wxMessageBox(wxString::FromUTF8(e.what()), "Strange teplate name", wxOK | wxCENTRE | wxICON_EXCLAMATION, nullptr);
      return false;
    }
    m_template = text;
    return true;
  }
  return wxMessageBox(
             "The template name does not include a number-replacement character 'X'.\n\nContinue with the "
             "previous template name instead?",
             "Strange teplate name", wxYES_NO | wxCENTRE | wxICON_EXCLAMATION, nullptr) == wxYES;
}

void ExportSequenceDialog::ApplyToIterator() {
  const int first = m_first->GetValue(), last = m_last->GetValue();
  // The range is one pair: any first and last inside the available range, in order.
  if (first > last) throw qub::InternalException("Incorrect index given.");
  m_iterator.SetRange(first, last);
  m_iterator.SetStep(m_step->GetValue());
  if (m_images->GetValue())
    m_iterator.SetNamePattern(std::string(m_template.utf8_str()));
  else
    m_iterator.SetFPS(m_fps);
}

void ExportSequenceDialog::ShowError(const wxString& text) const {
  wxMessageBox(text, "Error processing the dialog", wxOK | wxCENTRE | wxICON_EXCLAMATION, nullptr);
}

std::vector<std::string> ExportSequenceDialog::OutputNames(hyx::ImageIterator it) const {
  std::vector<std::string> names;
  it.SetLoop(false);
  for (;;) {
    names.push_back(it.GetFileName());
    it.PlayStep();
    if (!it.IsChanged()) break;
  }
  return names;
}

namespace {

// Called inside a catch block: one error record naming the file.
void LogSaveFailure(const wxString& path) {
  try {
    throw;
  } catch (const qub::IOException& e) {
    wxLogError("%s", wxString::FromUTF8(e.what()));  // names the file already
  } catch (const std::exception& e) {
    wxLogError("%s: %s", path, wxString::FromUTF8(e.what()));
  } catch (...) {
    wxLogError("%s: the save failed.", path);
  }
}

}  // namespace

// The export runs once its dialog has closed. A chooser parented to a hidden window goes to
// whichever window the toolkit takes for active, which may not be the viewer yet while the
// window manager has still to grant it the keys, and the window manager activates that other
// window as the chooser closes.
wxWindow* ExportSequenceDialog::ChooserParent() {
  if (IsShownOnScreen() || !m_canvas) return this;
  return wxGetTopLevelParent(m_canvas);
}

void ExportSequenceDialog::DoExport(ExportData_CanvasProcessor& processor) {
  if (m_single->GetValue()) {
    wxString path;
    if (Choose(ChooserParent(), "Save single 3D image", "Image cytometry standard (*.ics)|*.ics|TIFF image (*.tif)|*.tif",
               wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR, path) != wxID_OK)
      return;
    try {
      processor(path);
    } catch (...) {
      LogSaveFailure(path);
    }
    return;
  }

  // One snapshot of the canvas's playback names, counts and then writes the files: playback
  // goes on under the folder and overwrite questions, and the canvas keeps its range, step and
  // rate unless the export goes ahead.
  hyx::ImageIterator plan = m_canvas->GetImageIterator();
  try {
    ApplyToIterator();
    plan.SetRange(m_iterator.GetFirst(), m_iterator.GetLast());
    plan.SetStep(m_iterator.GetStep());
  } catch (const qub::InternalException& e) {
    ShowError(wxString::FromUTF8(e.what()));
    return;
  }
  if (!m_images->GetValue()) {
    wxMessageBox("This function is not yet implemeted, sorry.\nYou may only save image sequence at the moment.",
                 "Not implemented yet", wxOK | wxCENTRE, nullptr);
    return;
  }
  wxString chosen;
  if (Choose(ChooserParent(), "Choose folder to save 3D image sequence", wxEmptyString, wxDD_CHANGE_DIR | wxDD_DIR_MUST_EXIST,
             chosen) != wxID_OK)
    return;
  const wxString folder = chosen + wxFileName::GetPathSeparator();

  // The files start where the canvas stood: that time point, rewound into the new range.
  std::vector<std::string> names;
  try {
    plan.SetNamePattern(m_iterator.GetNamePattern());
    plan.SetFPS(m_iterator.GetFPS());
    plan.RewindToStart();
    names = OutputNames(plan);
  } catch (const qub::InternalException& e) {
    ShowError(wxString::FromUTF8(e.what()));
    return;
  }
  int existing = 0;
  for (const std::string& name : names)
    if (wxFileName::Exists(folder + wxString::FromUTF8(name))) ++existing;
  if (existing > 0) {
    const wxString question = wxString::Format("%d of the %d files to be saved already exist in\n%s\n\nOverwrite them?",
                                               existing, static_cast<int>(names.size()), chosen);
    if (wxMessageBox(question, "Files exist", wxYES_NO | wxCENTRE | wxICON_EXCLAMATION, nullptr) != wxYES) return;
  }

  // Playback would move the canvas under the export; the canvas goes back to the snapshot's
  // start, so each file holds the time point it is named by.
  wxCommandEvent stop(wxEVT_MENU, pld_CommandIds::ID_STOP_BROWSING);
  wxString ignored;
  m_canvas->OnSequenceMenuHandler(stop, ignored);
  m_canvas->SetImageIterator(plan);
  for (const std::string& name : names) {
    const wxString path = folder + wxString::FromUTF8(name);
    try {
      processor(path);
    } catch (...) {
      LogSaveFailure(path);
      return;
    }
    m_canvas->ShowNextImage();
  }
}

}  // namespace pld
