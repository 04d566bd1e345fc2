# Build helpers shared by every folder. Sources are collected per folder so that a new
# subsystem only adds files, never edits a list kept somewhere else.

# sv_sources(OUT DIR): every .cpp under DIR, re-globbed when files are added.
function(sv_sources out dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
