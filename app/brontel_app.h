#pragma once
// The application: one instance per user; a second start hands its arguments to the first.
#include <wx/app.h>
#include <wx/snglinst.h>

#include <memory>

namespace brontel {

class MyServer;

class MyApp : public wxApp {
 public:
  MyApp();
  ~MyApp() override;
  bool OnInit() override;
  int OnExit() override;

  // The process's exit status after a second start (0: handed over, 1: the running instance
  // did not answer); -1 when this was a first start.
  static int SecondStartStatus() { return secondStartStatus; }

 private:
  bool HandOver(const wxString& socketPath);

  std::unique_ptr<wxSingleInstanceChecker> checker;
  std::unique_ptr<MyServer> server;
  static int secondStartStatus;
};

}  // namespace brontel
