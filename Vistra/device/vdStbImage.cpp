// The image reader and writer libraries, compiled once here for the whole
// engine: the device layer's image files and the tests that decode what it
// wrote call them through their headers. The reader knows only the formats
// the engine reads.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
