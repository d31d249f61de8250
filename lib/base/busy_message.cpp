/*
 * Keeps one process-wide busy factory. SetBusyFactory swaps it and returns the old one, and each
 * BusyMessage asks it for an indicator that it holds until it is destroyed.
 */
#include "base/busy_message.h"

#include <utility>

namespace pld {

namespace {
BusyFactory& Factory() {
  static BusyFactory factory;
  return factory;
}
}  // namespace

BusyFactory SetBusyFactory(BusyFactory factory) { return std::exchange(Factory(), std::move(factory)); }

BusyMessage::BusyMessage(const std::string& text, wxWindow* over) {
  if (Factory()) m_shown = Factory()(text, over);
}

BusyMessage::~BusyMessage() = default;

}  // namespace pld
