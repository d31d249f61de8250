#pragma once
#include <wx/app.h>

namespace brontel {

class MyApp : public wxApp {
 public:
  bool OnInit() override;
};

}  // namespace brontel
