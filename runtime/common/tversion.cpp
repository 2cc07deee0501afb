/*
 * Builds the client's version text, with toString() asking for the suffix and the suffix asking
 * for the pages' version. That last part is read from disk on demand and then kept in _uiVersion,
 * so a later change of folder or file is not noticed.
 */
#include "common/tversion.h"

#include "common/twebfolder.h"
#include "xml/txmldoc.h"
#include "xml/txmlfiledoc.h"

const char* const TVersion::BuiltIn = "2.1.0.165";

TVersion::TVersion(int kind) : _kind(kind), _logger(getLogger("Zorbel.RT.VERS"))
{
}

std::string TVersion::getUiVersion()
{
    // Only a version that was found ends the call here; an empty one is looked up again next time.
    if (!_uiVersion.empty())
        return _uiVersion;
    const std::string folder = TWebFolder::path();
    if (folder.empty())
        return std::string();
    TXMLDoc document;
    TXMLFileDoc file(folder + "/version.xml", false);
    if (file.exists())
        file.read(document);
    // Without the file the document stays empty, so this gives "".
    _uiVersion = document.exists("/Version/ClientUI") ? document.getValue("/Version/ClientUI")
                                                       : std::string();
    LOG4CXX_INFO(_logger, "ui version: " << _uiVersion);
    return _uiVersion;
}

std::string TVersion::getUiVersionSuffix()
{
    return "." + getUiVersion();
}

std::string TVersion::toString()
{
    return std::string(BuiltIn) + getUiVersionSuffix();
}
