#pragma once
// "Please wait" text shown while a long computation blocks the GUI thread. Code below the GUI
// opens one through this seam; the library points it at the toolkit's busy window, tests at a
// recorder. Without a factory nothing is shown.
#include <functional>
#include <memory>
#include <string>

class wxWindow;

namespace pld {

// Shown from construction to destruction.
class BusyIndicator {
 public:
  virtual ~BusyIndicator() = default;
};

// over: the window the text is shown over (null: none in particular).
using BusyFactory = std::function<std::unique_ptr<BusyIndicator>(const std::string& text, wxWindow* over)>;

// Returns the previous factory.
BusyFactory SetBusyFactory(BusyFactory factory);

// Shows text until it goes out of scope (also when an exception passes).
class BusyMessage {
 public:
  explicit BusyMessage(const std::string& text, wxWindow* over = nullptr);
  ~BusyMessage();
  BusyMessage(const BusyMessage&) = delete;
  BusyMessage& operator=(const BusyMessage&) = delete;

 private:
  std::unique_ptr<BusyIndicator> m_shown;
};

}  // namespace pld
