#pragma once
// Modal entry of a minimum and a maximum within fixed limits ("Set Range"). The caller's values
// are written only when OK is accepted: every field within its limits, each minimum strictly
// below its maximum.
#include "model/export.h"
#include <qub/rgb.h>
#include <wx/dialog.h>

class WXDLLIMPEXP_FWD_CORE wxTextCtrl;
class WXDLLIMPEXP_FWD_CORE wxUpdateUIEvent;

namespace pld {

PLD_EXPORT bool GetLongRangeFromUser(wxWindow* parent, long min_limit, long max_limit, long& minimum, long& maximum);
PLD_EXPORT bool GetFloatRangeFromUser(wxWindow* parent, float min_limit, float max_limit, float& minimum,
                                      float& maximum);
// Per channel (red, green, blue) limits and values.
template <class T>
bool GetRGBRangeFromUser(wxWindow* parent, const qub::RGB_generic<T>& min_limit, const qub::RGB_generic<T>& max_limit,
                         qub::RGB_generic<T>& minimum, qub::RGB_generic<T>& maximum);

class SetLongRangeDlg : public wxDialog {
 public:
  SetLongRangeDlg(wxWindow* parent, long min_limit, long max_limit, long& minimum, long& maximum);

 private:
  void OnOK(wxCommandEvent& event);

  wxTextCtrl* _min_value_ctrl;
  wxTextCtrl* _max_value_ctrl;
};

class SetFloatRangeDlg : public wxDialog {
 public:
  SetFloatRangeDlg(wxWindow* parent, float min_limit, float max_limit, float& minimum, float& maximum);

 private:
  void OnOK(wxCommandEvent& event);

  wxTextCtrl* _min_value_ctrl;
  wxTextCtrl* _max_value_ctrl;
};

template <class T>
class SetRGBRangeDlg : public wxDialog {
 public:
  SetRGBRangeDlg(wxWindow* parent, const qub::RGB_generic<T>& min_limit, const qub::RGB_generic<T>& max_limit,
                 qub::RGB_generic<T>& minimum, qub::RGB_generic<T>& maximum);
  ~SetRGBRangeDlg() override;

 private:
  void OnOK(wxCommandEvent& event);
  // Copies the pressed channel's two texts to the other channels, unchecked.
  void OnApply(wxCommandEvent& event);
  // A channel's apply button is enabled while its values parse and fit both other channels.
  void OnUpdateApply(wxUpdateUIEvent& event);

  wxTextCtrl* _red_min_value_ctrl;
  wxTextCtrl* _red_max_value_ctrl;
  wxTextCtrl* _green_min_value_ctrl;
  wxTextCtrl* _green_max_value_ctrl;
  wxTextCtrl* _blue_min_value_ctrl;
  wxTextCtrl* _blue_max_value_ctrl;
  wxWindow* _red_apply_button;
  wxWindow* _green_apply_button;
  wxWindow* _blue_apply_button;
  qub::RGB_generic<T> _min_limit;
  qub::RGB_generic<T> _max_limit;
};

extern template class SetRGBRangeDlg<unsigned char>;
extern template class SetRGBRangeDlg<unsigned short>;

}  // namespace pld
