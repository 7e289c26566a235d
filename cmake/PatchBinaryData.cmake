# Run after juceaide has written the binary-data sources (cmake -P, with FOLDER set).
#
# The generated getNamedResourceOriginalFilename hands its argument to strcmp
# unchecked, so a null name crashes instead of finding nothing. Guard it.

file (GLOB sources "${FOLDER}/*.cpp")

foreach (source IN LISTS sources)
    file (READ "${source}" text)
    string (REPLACE
        "if (strcmp (namedResourceList[i], resourceNameUTF8) == 0)"
        "if (resourceNameUTF8 != nullptr && strcmp (namedResourceList[i], resourceNameUTF8) == 0)"
        patched "${text}")

    if (NOT patched STREQUAL text)
        file (WRITE "${source}" "${patched}")
    endif()
endforeach()
