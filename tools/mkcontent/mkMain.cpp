// mkcontent: makes generated demo content.
//   mkcontent sounds <folder>   writes the demo's sounds below the folder
#include <cstdio>
#include <cstring>
#include <string>

#include "mkSounds.h"

int main(int argc, char** argv)
{
  if (argc == 3 && strcmp(argv[1], "sounds") == 0)
    return Mk::WriteDemoSounds(argv[2]) ? 0 : 1;
  fprintf(stderr, "usage: mkcontent sounds <folder>\n");
  return 2;
}
