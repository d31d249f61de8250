# Checks the dynamic symbol tables of the shared libraries: what other programs link to is
# exported, what belongs to the libraries alone is not. Run by CTest with -DNM=, -DPLDLIB=,
# -DQUBCORE= and -DQUBALGO= naming the tool and the libraries.
#
# Each row: library, "yes" or "no", and a regular expression over one demangled symbol.
set(rows
  # The 4D images, the frame and canvases, the factories, modules, validators and helpers.
  "PLDLIB yes ^hyx::Image4d<unsigned char>::ReadSequence\\("
  "PLDLIB yes ^hyx::LabeledImage4d<unsigned short, bool>::"
  "PLDLIB yes ^typeinfo for pld::pld_BrontelFrame$"
  "PLDLIB yes ^typeinfo for pld::pld_LabeledImageBrontelCanvas<std::complex<float>, unsigned short, bool>$"
  "PLDLIB yes pld::pld_CreateImage3dFrame<qub::RGB_generic<unsigned short> >\\("
  "PLDLIB yes pld::pld_CreateMapperForType<unsigned char>\\(wxFrame\\*, hyx::Image4d<unsigned char> const&\\)$"
  "PLDLIB yes pld::pld_CreateMapperForType<float>\\(wxFrame\\*, hyx::Image4d<std::complex<float> > const&\\)$"
  "PLDLIB yes ^pld::pld_ComplexMappingModule<float>::GetShowMode\\(\\)"
  "PLDLIB yes ^typeinfo for pld::IntValidator<long>$"
  "PLDLIB yes pld::VoxelToStr<unsigned short>\\("
  "PLDLIB yes ^pld::GetLongRangeFromUser\\("
  "PLDLIB yes ^pld::GetFloatRangeFromUser\\("
  "PLDLIB yes ^pld::pld_EVT_OVERLAYING_CHANGED$"
  "PLDLIB yes ^pld::pld_EVT_THRESHOLDING_PREVIEW$"
  # Instances the library keeps for its own viewers, the complex autofocus helpers, the frame
  # operations, the projection windows, dialogs, export helpers and the volume view.
  "PLDLIB no pld::pld_CreateMapperForType<int>\\("
  "PLDLIB no pld::pld_CreateMapperForType<float>\\(wxFrame\\*, hyx::Image4d<float> const&\\)$"
  "PLDLIB no pld::GetRGBRangeFromUser<"
  "PLDLIB no pld::MyGet_AF_"
  "PLDLIB no hyx::SetExtremesFromFrame<"
  "PLDLIB no hyx::ReplaceInvalidFloats\\("
  "PLDLIB no ^(typeinfo for |vtable for )?pld::pld_DrWin3d"
  "PLDLIB no ^(typeinfo for |vtable for )?pld::LevelsWidget<"
  "PLDLIB no ^(typeinfo for |vtable for )?pld::PreferencesDialog"
  "PLDLIB no ^(typeinfo for |vtable for )?pld::ExportSequenceDialog"
  "PLDLIB no ^(typeinfo for |vtable for )?pld::vol3D_VolVisFrame"
  # The image layer: images, exceptions whole (the program catches them), projections, copies.
  "QUBCORE yes ^typeinfo for qub::IOException$"
  "QUBCORE yes ^qub::Image3d<std::complex<double> >::ReadImage\\("
  "QUBCORE yes ^qub::SaveTarget\\("
  "QUBCORE no ^(typeinfo for |vtable for )?qub::detail::"
  "QUBCORE no SetMemoryBudgetForTest"
  "QUBALGO yes qub::Get_AF_XZ<qub::RGB_generic<unsigned char> >\\("
  "QUBALGO yes ^qub::LabeledImage3d<unsigned short, unsigned char>::CreateForegroundRegionsFF\\("
)

foreach(lib PLDLIB QUBCORE QUBALGO)
  execute_process(COMMAND ${NM} -D -C --defined-only ${${lib}} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${${lib}}")
  endif()
  # One symbol name per element: drop the address and type columns.
  string(REGEX REPLACE "[0-9a-f]+ [A-Za-z] " "" out "${out}")
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" symbols_${lib} "${out}")
endforeach()

set(failures "")
foreach(row ${rows})
  string(REGEX MATCH "^([A-Z]+) (yes|no) (.*)$" unused "${row}")
  set(lib ${CMAKE_MATCH_1})
  set(wanted ${CMAKE_MATCH_2})
  set(pattern "${CMAKE_MATCH_3}")
  set(found "")
  foreach(s ${symbols_${lib}})
    if(s MATCHES "${pattern}")
      set(found "${s}")
      break()
    endif()
  endforeach()
  if(wanted STREQUAL "yes" AND NOT found)
    string(APPEND failures "${lib}: nothing exported matches ${pattern}\n")
  elseif(wanted STREQUAL "no" AND found)
    string(APPEND failures "${lib}: ${found} is exported\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
