#pragma once
// The application: one instance per user; a second start hands its arguments to the first.
#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/snglinst.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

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
  // The arguments after the program's path, as the bytes the system passed; the toolkit
  // itself gets none of them (it would drop names that are not UTF-8).
  static void SetCommandLine(int argc, char** argv);

 private:
  enum class HandOverResult { Done, NoInstance };
  // Whether this start is the first instance; a second start has handed its arguments over,
  // or said why it could not, when this returns false.
  bool TakeInstance(const wxString& dir, const wxString& socketPath);
  HandOverResult HandOver(const wxString& socketPath);
  // A quit signal: the lock and socket go at once, then the program ends as Quit ends it.
  void QuitOnSignal();
  void QuitWhenNoDialog();
  wxArrayString AbsoluteArguments() const;
  void OnMainShown(wxShowEvent& event);
  // The command line's files, once the log window is on screen.
  void OpenStartFiles();

  // The modal dialogs on screen, innermost last; native message boxes too, which run GTK's
  // modal loop instead of the toolkit's.
  class ModalDialogs : public wxModalDialogHook {
   public:
    std::vector<wxDialog*> open;

   protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;
  };
  ModalDialogs modalDialogs;
  std::unique_ptr<wxSingleInstanceChecker> checker;
  std::unique_ptr<MyServer> server;
  wxArrayString startFiles;
  bool mainShown = false;
  wxTimer startTimer;
  wxTimer quitTimer;
  static int secondStartStatus;
  static inline std::vector<std::string> commandLine;
};

}  // namespace brontel
