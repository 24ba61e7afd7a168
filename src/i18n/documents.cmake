# Compiles the Japanese and Russian UI text documents into velk-program: each
# src/i18n/<lang>.toml becomes a generated source holding its bytes.
foreach(lang ja ru)
  set(doc ${CMAKE_CURRENT_LIST_DIR}/${lang}.toml)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/i18n_${lang}_document.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${doc} -DOUT=${out} -DNAME=${lang} -P ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
    DEPENDS ${doc} ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
    COMMENT "Embedding ${lang}.toml"
    VERBATIM)
  target_sources(velk-program PRIVATE ${out})
endforeach()
