// The library's descriptor: what its type library and version resource would
// tell, as an ELF note ("Wexmar", type 1) that a host reads from the file
// without loading it (ModuleDescriptor). One "key=value" a line.
#include <cstdint>

#define WEXMAR_DESCRIPTOR                                                                   \
    "ProjectName=Wexmar\n"                                                                  \
    "FileDescription=Zorbel Addin Module\n"                                                 \
    "FileVersion=1.0.0.1\n"                                                                 \
    "ProductVersion=1.0.0.1\n"                                                              \
    "InternalName=Wexmar.so\n"                                                              \
    "OriginalFilename=Wexmar.so\n"                                                          \
    "TypeLibrary=WexmarLib\n"                                                               \
    "TypeLibraryHelp=Wexmar 1.0 Type Library\n"                                             \
    "TypeLibraryId={8FF786BB-E1C8-4B29-A280-5AAA903BACFD}\n"                                \
    "TypeLibraryVersion=1.0\n"                                                              \
    "TypeLibraryLocale=0x409\n"                                                             \
    "Class.Addin={1055699D-C32D-4207-B2FD-EABC6353BFD2} IAddin "                            \
    "{9B379916-444E-4CF3-9456-F1E412DD70CF}\n"                                              \
    "Class.PropPage={C0EB37F7-7457-4186-B759-B2DBBE2FAD9D} IPropPage "                      \
    "{630B5B0E-B7CF-40D8-9CF2-3A3F1E018EB7}\n"

namespace {
struct Note
{
    uint32_t nameSize;
    uint32_t descriptionSize;
    uint32_t type;
    char name[8];
    // The text and its NUL, padded to four bytes.
    char description[(sizeof(WEXMAR_DESCRIPTOR) + 3) & ~std::size_t(3)];
};

__attribute__((section(".note.wexmar"), used, aligned(4))) const Note kDescriptor = {
    sizeof("Wexmar"), sizeof(WEXMAR_DESCRIPTOR), 1, "Wexmar", WEXMAR_DESCRIPTOR};
}
