#include "brontel_app.h"

wxIMPLEMENT_APP(brontel::MyApp);
