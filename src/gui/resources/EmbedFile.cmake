# Writes the bytes of IN as a constant array SYM (and SYM_size) into the C++ file OUT.
# Run as: cmake -DIN=file -DOUT=file.cpp -DSYM=name -P EmbedFile.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "#include <cstddef>\nextern const unsigned char ${SYM}[];\nextern const std::size_t ${SYM}_size;\nconst unsigned char ${SYM}[] = {${bytes}};\nconst std::size_t ${SYM}_size = sizeof(${SYM});\n")
