// mkcontent: makes generated demo content.
//   mkcontent sounds <folder>   writes the demo's sounds below the folder
//   mkcontent models <folder>   writes the demo's models and animations as glTF
//   mkcontent sweep <file.wav>  writes the intro movie's tone sweep
//   mkcontent patterns <folder> writes the editor's brush patterns below the folder
#include <cstdio>
#include <cstring>
#include <string>

#include "mkModels.h"
#include "mkPatterns.h"
#include "mkSounds.h"

int main(int argc, char** argv)
{
  if (argc == 3 && strcmp(argv[1], "sounds") == 0)
    return Mk::WriteDemoSounds(argv[2]) ? 0 : 1;
  if (argc == 3 && strcmp(argv[1], "models") == 0)
    return Mk::WriteDemoModels(argv[2]) ? 0 : 1;
  if (argc == 3 && strcmp(argv[1], "patterns") == 0)
    return Mk::WriteBrushPatterns(argv[2]) ? 0 : 1;
  if (argc == 3 && strcmp(argv[1], "sweep") == 0)
    return Mk::WriteToneSweep(argv[2]) ? 0 : 1;
  fprintf(stderr, "usage: mkcontent sounds|models|patterns <folder> | sweep <file.wav>\n");
  return 2;
}
