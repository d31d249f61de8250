# Every outside library the project uses, found once.
set(OpenGL_GL_PREFERENCE GLVND)
find_package(wxWidgets REQUIRED COMPONENTS gl core base net)
find_package(OpenGL REQUIRED)
find_package(GLEW REQUIRED)
find_package(Threads REQUIRED)

# FindwxWidgets of CMake 3.25 has no imported target.
add_library(wxdeps INTERFACE)
target_include_directories(wxdeps SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(wxdeps INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(wxdeps INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(wxdeps INTERFACE ${wxWidgets_LIBRARIES})

# Precompiled wx header for a target that includes wx.
function(pld_wx_pch target)
  if(PLD_PCH)
    target_precompile_headers(${target} PRIVATE <wx/wx.h>)
  endif()
endfunction()
