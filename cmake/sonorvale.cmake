# Build helpers shared by every folder. Sources are collected per folder so that a new
# subsystem only adds files, never edits a list kept somewhere else.

# sv_sources(OUT DIR): every .cpp under DIR, re-globbed when files are added.
function(sv_sources out dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Headers nearly every file of a target includes; precompiled once per target.
set(SV_PCH_STD <algorithm> <array> <cmath> <cstdint> <functional> <map> <memory> <optional>
               <string> <string_view> <vector> <nlohmann/json.hpp>)
set(SV_PCH_QT <QtWidgets>)

# sv_pch(TARGET HEADERS...): precompile HEADERS for TARGET when SV_PCH is on.
function(sv_pch target)
  if(SV_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
