/*
 * Checks that ModuleDescriptor::Read gets the descriptor's keys and values out of the built
 * library's file, and that it answers false for files that have none.
 */
#include "platform/moduledescriptor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

TEST(ModuleDescriptor, TheLibraryCarriesItsTypeLibraryAndVersionFacts)
{
    std::map<std::string, std::string> facts;
    ASSERT_TRUE(wexmar::ModuleDescriptor::Read(WEXMAR_LIBRARY, facts));
    const std::map<std::string, std::string> expected{
        {"ProjectName", "Wexmar"},
        {"FileDescription", "Zorbel Addin Module"},
        {"FileVersion", "1.0.0.1"},
        {"ProductVersion", "1.0.0.1"},
        {"InternalName", "Wexmar.so"},
        {"OriginalFilename", "Wexmar.so"},
        {"TypeLibrary", "WexmarLib"},
        {"TypeLibraryHelp", "Wexmar 1.0 Type Library"},
        {"TypeLibraryId", "{8FF786BB-E1C8-4B29-A280-5AAA903BACFD}"},
        {"TypeLibraryVersion", "1.0"},
        {"TypeLibraryLocale", "0x409"},
        {"Class.Addin", "{1055699D-C32D-4207-B2FD-EABC6353BFD2} IAddin {9B379916-444E-4CF3-9456-F1E412DD70CF}"},
        {"Class.PropPage", "{C0EB37F7-7457-4186-B759-B2DBBE2FAD9D} IPropPage {630B5B0E-B7CF-40D8-9CF2-3A3F1E018EB7}"},
    };
    // Compares the whole maps, so a key added to the library's descriptor fails here just as a
    // changed or missing one does, until the list above has it too.
    EXPECT_EQ(facts, expected);
}

TEST(ModuleDescriptor, FilesWithoutItGiveNothing)
{
    // The process id keeps test runs at the same time from sharing the file.
    const std::string text = ::testing::TempDir() + "descriptor-" + std::to_string(::getpid()) + ".txt";
    std::ofstream(text) << "not a library";
    std::map<std::string, std::string> facts{{"kept", "yes"}};
    // Not ELF, missing, and a program of ours without the note.
    for (const std::string& path : {text, text + ".missing", std::string("/proc/self/exe")})
        EXPECT_FALSE(wexmar::ModuleDescriptor::Read(path, facts)) << path;
    // The entry put in beforehand shows that a failed read neither adds to the map nor clears it.
    EXPECT_EQ(facts.size(), 1u);
    std::remove(text.c_str());
}

}
