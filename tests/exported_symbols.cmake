# Checks the dynamic symbol tables of the shared libraries against one table of what they export.
# Run by CTest with -DNM=, -DPLDLIB=, -DQUBCORE= and -DQUBALGO= naming the tool and the libraries.
#
# Each row: library, "export" or "hidden", "class" or "name", and a regular expression over a
# demangled name, matched where an entity's name starts (at the start of the symbol or after its
# return type, never inside an argument list):
#   class  the class itself (typeinfo, vtable) and all its members;
#   name   a function or variable: every overload, or the one whose arguments the row spells out.
# A "hidden" row must match nothing. An "export" row must match something: an export lost by
# accident fails. For pldlib the export rows are a full allow-list: every symbol of its own
# namespaces (pld, hyx) must match one, so an export added by accident fails too. Symbols of other
# namespaces (std and wx templates instantiated over the library's types) are not checked.
cmake_policy(VERSION 3.20)

# @NAME in a pattern stands for each type of the list NAME below in turn, one row per type.
set(IMAGE "unsigned char;unsigned short;int;float;double;qub::RGB_generic<unsigned char>"
          "qub::RGB_generic<unsigned short>;std::complex<float>;std::complex<double>;unsigned long")
set(CANVAS "unsigned char;unsigned short;int;float;qub::RGB_generic<unsigned char>;qub::RGB_generic<unsigned short>"
           "std::complex<float>")
set(LABELS "unsigned char;unsigned short;bool")  # what label images are made from (O); labels are unsigned short
set(GRAY "unsigned char;unsigned short;int;float")
set(HIST "unsigned char;unsigned short;int;float;double")
set(INTVAL "unsigned char;unsigned short;int;unsigned int;long;unsigned long;unsigned long long")
set(REALVAL "float;double")
set(RGBCOMP "unsigned char;unsigned short")
set(MAPPER "unsigned char;unsigned short;qub::RGB_generic<unsigned char>;qub::RGB_generic<unsigned short>"
           "std::complex<float>")  # the mapper factories exported for other programs' viewers
set(VOXELTEXT "unsigned char;unsigned short;int;float;qub::RGB_generic<unsigned char>;qub::RGB_generic<unsigned short>")

set(rows
  # Named members of the exported classes that the program and other users call.
  "PLDLIB export name hyx::Image4d<@IMAGE>::ReadSequence"
  "PLDLIB export name hyx::Image4d<@IMAGE>::ReadSequence_First"
  "PLDLIB export name hyx::Image4d<@IMAGE>::ReadSequence_Next"
  "PLDLIB export name hyx::Image4d<@IMAGE>::SaveSequence"
  "PLDLIB export name hyx::Image4d<@IMAGE>::InsertFrame"
  "PLDLIB export name hyx::Image4d<@IMAGE>::RemoveFrame"
  "PLDLIB export name hyx::Image4d<@IMAGE>::CopyFromVOI"
  "PLDLIB export name hyx::Image4d<@IMAGE>::UpdateMinMaxValues"
  "PLDLIB export name hyx::LabeledImage4d<unsigned short, @LABELS>::ReadSequence_Next"
  "PLDLIB export name hyx::LabeledImage4d<unsigned short, @LABELS>::SaveSequence"
  "PLDLIB export name pld::pld_BrontelFrame::(AddExtensionModule|AppendMenuW|Reset|SetCanvas|SetInfoStatusText)"
  "PLDLIB export name pld::pld_BrontelCanvas::ShowNextImage"
  "PLDLIB export name pld::pld_GrayMappingModule<@GRAY>::OnHistogramChange"
  "PLDLIB export name pld::pld_RGBMappingModule<@RGBCOMP>::OnHistogramChange"
  "PLDLIB export name pld::pld_ComplexMappingModule<float>::GetShowMode"
  "PLDLIB export name pld::Histogram<@GRAY>::(Save|Load)"

  # The 4D images, their frame sequences and the playback iterator.
  "PLDLIB export class hyx::FrameSequence<qub::Image3d<@IMAGE>>"
  "PLDLIB export class hyx::FrameSequence<qub::LabeledImage3d<unsigned short, @LABELS>>"
  "PLDLIB export class hyx::Image4d<@IMAGE>"
  "PLDLIB export class hyx::LabeledImage4d<unsigned short, @LABELS>"
  "PLDLIB export class hyx::ImageIterator"
  # The viewer frame, the canvases and their factories.
  "PLDLIB export class pld::pld_LabeledImageBrontelCanvas<@CANVAS, unsigned short, @LABELS>"
  "PLDLIB export class pld::pld_ImageBrontelCanvas<@CANVAS>"
  "PLDLIB export class pld::pld_BrontelCanvas"
  "PLDLIB export class pld::pld_BrontelFrame"
  "PLDLIB export class pld::pld_CommandIds"
  "PLDLIB export name pld::pld_CreateImage3dFrame<(unsigned char|unsigned short|float)>"
  "PLDLIB export name pld::pld_CreateImage3dFrame<qub::RGB_generic<@RGBCOMP>>"
  "PLDLIB export name pld::pld_CreateImage3dFrame<std::complex<float>>"
  "PLDLIB export name pld::pld_CreateLabeledImage3dFrame<@CANVAS, unsigned short, @LABELS>"
  # The mapping modules, their interfaces and factories, histograms.
  "PLDLIB export class pld::pld_GrayMappingModule<@GRAY>"
  "PLDLIB export class pld::pld_RGBMappingModule<@RGBCOMP>"
  "PLDLIB export class pld::pld_ComplexMappingModule<float>"
  "PLDLIB export class pld::pld_MappingModule<@CANVAS>"
  "PLDLIB export class pld::pld_Mapper<@CANVAS>"
  "PLDLIB export class pld::pld_ExtensionModule"
  "PLDLIB export class pld::Buffer2d<qub::RGB_generic<unsigned char>>"
  "PLDLIB export name pld::pld_CreateMapperForType<@MAPPER>\\(wxFrame\\*, hyx::Image4d<@MAPPER> const&\\)"
  "PLDLIB export name pld::pld_MappingModule<std::complex<float>>\\* pld::pld_CreateMapperForType<float>\\(wxFrame\\*, hyx::Image4d<std::complex<float>> const&\\)"
  "PLDLIB export name pld::pld_CreateGrayMapperForType<(int|float)>"
  "PLDLIB export class pld::Histogram<@HIST>"
  "PLDLIB export name pld::VoxelTypeName<@HIST>"
  "PLDLIB export class pld::HistogramSet<@CANVAS>"
  # The overlaying modules and their interface.
  "PLDLIB export class pld::pld_BasicOverlayingModule<unsigned short, @LABELS>"
  "PLDLIB export class pld::pld_OverlayingModule<unsigned short, @LABELS>"
  "PLDLIB export class pld::pld_Overlayer<unsigned short, @LABELS>"
  "PLDLIB export class pld::pld_OverlayBuffer<unsigned short>"
  # Validators, voxel text, string streaming, range input.
  "PLDLIB export class pld::NumberValidator<@INTVAL>"
  "PLDLIB export class pld::NumberValidator<@REALVAL>"
  "PLDLIB export class pld::IntValidator<@INTVAL>"
  "PLDLIB export class pld::RealValidator<@REALVAL>"
  "PLDLIB export name pld::VoxelToStr<@VOXELTEXT>\\(@VOXELTEXT const&\\)"
  "PLDLIB export name pld::VoxelToStr<float>\\(std::complex<float> const&, int\\)"
  "PLDLIB export name pld::VoxelToStr<double>\\(std::complex<double> const&, int\\)"
  "PLDLIB export name pld::(LoadwxString|SavewxString)"
  "PLDLIB export name pld::(GetLongRangeFromUser|GetFloatRangeFromUser)"
  # The event types (their event classes stay inside).
  "PLDLIB export name pld::pld_EVT_(MAPPING_CHANGED|MAPPING_COMMAND|OVERLAYING_CHANGED|OVERLAYING_COMMAND|MOUSE3D)"
  "PLDLIB export name pld::pld_EVT_(LEVELS_PREVIEW|THRESHOLDING_PREVIEW|VARIABLE_TEXTCTRL|TRIANGLE|MINMAXCTRL)"
  # Beyond the Parts: the program places its open-files dialog with the viewers' placement
  # helpers and lets Enter confirm it as the library's dialogs do, and a program may take the
  # library's reports into its own log or message boxes.
  "PLDLIB export name pld::pld_(RectInside|RectClearOf|WorkAreaFor|KeepInsideWorkArea|PlaceClearOf)"
  "PLDLIB export name pld::pld_ConfirmWithEnter"
  # The program shows the viewers it opens through the keyboard owner, so that a viewer opened
  # while the user is in another program does not take the keys.
  "PLDLIB export class pld::KeyboardOwner"
  "PLDLIB export name pld::(SetReportSink|Report|ShowMessageBox|ReportToLog|SetMessageBoxHook)"

  # What stays inside: instances for the library's own viewers, the complex autofocus helpers,
  # the frame operations, the event classes, projection windows, dialogs, controls, export
  # helpers and the volume view.
  "PLDLIB hidden name pld::pld_CreateMapperForType<(int|float)>\\(wxFrame\\*, hyx::Image4d<(int|float)> const&\\)"
  "PLDLIB hidden name pld::pld_CreateMapperForType<@CANVAS>\\(wxFrame\\*, hyx::Image4d<@CANVAS> const&, .*"
  "PLDLIB hidden name pld::GetRGBRangeFromUser<.*"
  "PLDLIB hidden name pld::MyGet_AF_.*"
  "PLDLIB hidden name hyx::(SetExtremesFromFrame|UpdateExtremesWithFrame)<.*"
  "PLDLIB hidden name hyx::ReplaceInvalidFloats"
  "PLDLIB hidden class pld::pld_(Mapping|MappingCommand|Overlaying|OverlayingCommand|Mouse3d)Event"
  "PLDLIB hidden class pld::pld_(Levels|Thresholding|VariableTextCtrl|Triangle|MinMaxCtrl)Event"
  "PLDLIB hidden class pld::pld_DrWin3d"
  "PLDLIB hidden class pld::(LevelsWidget|ThresholdingDialog)<.*"
  "PLDLIB hidden class pld::(SetLongRangeDlg|SetFloatRangeDlg|PreferencesDialog|ExportSequenceDialog)"
  "PLDLIB hidden class pld::Export(Data|Save3dData|SaveActualView|SaveGalleryView)_CanvasProcessor"
  "PLDLIB hidden class pld::vol3D_VolVisFrame"

  # The image layer: spot rows. Images, exceptions whole (the program catches them), projections.
  "QUBCORE export class qub::IOException"
  "QUBCORE export name qub::Image3d<std::complex<double>>::ReadImage"
  "QUBCORE export name qub::SaveTarget"
  "QUBCORE export name qub::ReadBinaryImage"
  "QUBCORE export name qub::FileExtensions"
  "QUBCORE export name qub::(MemoryBudget|FormatBytes)"
  "QUBCORE hidden class qub::detail"
  "QUBCORE hidden name .*SetMemoryBudgetForTest"
  "QUBALGO export name qub::Get_AF_XZ<qub::RGB_generic<unsigned char>>"
  "QUBALGO export name qub::LabeledImage3d<unsigned short, unsigned char>::CreateForegroundRegionsFF"
)

# Rows with every @NAME replaced by each type of its list, as nm spells nested templates ("> >").
set(expanded "")
foreach(row ${rows})
  set(pending "${row}")
  set(done "")
  while(pending)
    list(POP_FRONT pending r)
    string(REGEX MATCH "@([A-Z]+)" placeholder "${r}")
    if(placeholder)
      set(types ${${CMAKE_MATCH_1}})
      if(NOT types)
        message(FATAL_ERROR "exported_symbols.cmake: no list ${CMAKE_MATCH_1} for ${r}")
      endif()
      foreach(t ${types})
        string(REPLACE "${placeholder}" "${t}" instance "${r}")
        list(APPEND pending "${instance}")
      endforeach()
    else()
      string(REPLACE ">>" "> >" r "${r}")
      string(REPLACE ">>" "> >" r "${r}")
      list(APPEND done "${r}")
    endif()
  endwhile()
  list(APPEND expanded ${done})
endforeach()

# Per library: its rows as full regular expressions, export rows of names before those of classes
# so that a member row sees its members before the class row takes them.
foreach(lib PLDLIB QUBCORE QUBALGO)
  set(export_names_${lib} "")
  set(export_classes_${lib} "")
  set(hidden_${lib} "")
endforeach()
foreach(row ${expanded})
  if(NOT row MATCHES "^([A-Z]+) (export|hidden) (class|name) (.*)$")
    message(FATAL_ERROR "exported_symbols.cmake: bad row '${row}'")
  endif()
  set(lib ${CMAKE_MATCH_1})
  set(kind ${CMAKE_MATCH_2})
  set(what ${CMAKE_MATCH_3})
  set(pattern "${CMAKE_MATCH_4}")
  if(what STREQUAL "class")
    set(regex "(^|[^,] )${pattern}(::|$)")
  elseif(pattern MATCHES "\\\\\\)$")
    set(regex "(^|[^,] )${pattern}( const)?$")
  else()
    set(regex "(^|[^,] )${pattern}(\\[abi:[a-z0-9]+\\])?(\\(|$)")
  endif()
  string(REPLACE ";" "\\;" regex "${regex}")
  if(kind STREQUAL "hidden")
    list(APPEND hidden_${lib} "${regex}")
  elseif(what STREQUAL "name")
    list(APPEND export_names_${lib} "${regex}")
  else()
    list(APPEND export_classes_${lib} "${regex}")
  endif()
endforeach()

# What a symbol is of an entity, left off before matching.
set(kind_of_symbol
    "^(typeinfo name for |typeinfo for |vtable for |VTT for |guard variable for |non-virtual thunk to |virtual thunk to )")
# The mangled names of pldlib's own namespaces, with their typeinfo, vtables, thunks and locals.
set(own_name "^_Z(TV|TI|TS|GV|Thn?[0-9]+_|Tvn?[0-9]+_n?[0-9]+_)?Z?N?[VKL]*(3pld|3hyx)")

set(failures "")
foreach(lib PLDLIB QUBCORE QUBALGO)
  # Mangled and demangled names in the same order (-p: symbol-table order, unsorted).
  foreach(form mangled demangled)
    set(flag "")
    if(form STREQUAL "demangled")
      set(flag -C)
    endif()
    execute_process(COMMAND ${NM} -D -p ${flag} --defined-only ${${lib}} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${NM} failed on ${${lib}}")
    endif()
    string(REGEX REPLACE "[0-9a-f]+ [A-Za-z] " "" out "${out}")
    string(REPLACE ";" "\\;" out "${out}")
    string(REPLACE "\n" ";" ${form} "${out}")
  endforeach()

  set(regexes ${export_names_${lib}} ${export_classes_${lib}})
  set(unlisted "")
  set(unlisted_count 0)
  foreach(m s IN ZIP_LISTS mangled demangled)
    if(NOT s)
      continue()
    endif()
    string(REGEX REPLACE "${kind_of_symbol}" "" s "${s}")
    foreach(h ${hidden_${lib}})
      if(s MATCHES "${h}")
        string(APPEND failures "${lib}: ${s} is exported\n")
      endif()
    endforeach()
    # The library's own names: pldlib is checked whole.
    if(NOT lib STREQUAL "PLDLIB" OR NOT m MATCHES "${own_name}")
      set(own FALSE)
    else()
      set(own TRUE)
    endif()
    set(j 0)
    set(listed FALSE)
    foreach(r ${regexes})
      if(s MATCHES "${r}")
        set(seen_${lib}_${j} TRUE)
        set(listed TRUE)
        break()
      endif()
      math(EXPR j "${j} + 1")
    endforeach()
    if(own AND NOT listed)
      math(EXPR unlisted_count "${unlisted_count} + 1")
      if(unlisted_count LESS_EQUAL 20)
        string(APPEND unlisted "  ${s}\n")
      endif()
    endif()
  endforeach()
  if(unlisted_count GREATER 0)
    string(APPEND failures "${lib}: ${unlisted_count} exports that no row of the table allows:\n${unlisted}")
  endif()
  # An export row that took no symbol first may still match one that an earlier row took.
  set(j 0)
  foreach(r ${regexes})
    if(NOT seen_${lib}_${j})
      set(found FALSE)
      foreach(s ${demangled})
        string(REGEX REPLACE "${kind_of_symbol}" "" s "${s}")
        if(s MATCHES "${r}")
          set(found TRUE)
          break()
        endif()
      endforeach()
      if(NOT found)
        string(APPEND failures "${lib}: nothing exported matches ${r}\n")
      endif()
    endif()
    math(EXPR j "${j} + 1")
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
