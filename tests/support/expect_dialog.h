#pragma once
// A wxTEST_DIALOG expectation that runs fn on the dialog (instead of showing it) and returns
// its result as ShowModal's.
#include <wx/testing.h>

#include <functional>
#include <utility>

namespace pldtest {

template <class D>
class ExpectDialog : public wxExpectModalBase<D, ExpectDialog<D>> {
 public:
  explicit ExpectDialog(std::function<int(D*)> fn) : m_fn(std::move(fn)) {}

 protected:
  int OnInvoked(D* dlg) const override { return m_fn(dlg); }

 private:
  std::function<int(D*)> m_fn;
};

}  // namespace pldtest
