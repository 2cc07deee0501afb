/*
 * Turns a category number, a document key and up to two folder names into a storage object for one
 * file under the data folder. The constructor fills a registry from a table; a category and its
 * factories get the same directory rule, so folders and documents land in the same place.
 * getDocument goes from find through the category's factory to makeDocument, while the directory
 * calls stop at the category. Names are checked before a rule joins them into a path. After
 * construction the registry is only read.
 */
#include "xml/txmlfilestorage.h"

#include "base/tpath.h"
#include "log/tassert.h"
#include "xml/txmlfiledoc.h"


namespace {
// An account folder or network sub-folder name: empty (the parent folder) or
// one safe folder name, so that no value reaches outside the data folder.
bool acceptable(const std::string& name)
{
    return name.empty() || TPath::isSafeName(name);
}

// Applies one directory rule to the folder operations. A refused name is logged and the call does
// nothing, so the caller is not told.
class DirectoryCategory : public TXMLFileStorage::Category
{
public:
    DirectoryCategory(const TXMLFileStorage::DirectoryRule& rule, const TLoggerPtr& logger)
        : _rule(rule), _logger(logger)
    {
    }

    void makeDirectory(const std::string& first, const std::string& second) override
    {
        if (checked(first, second))
            TPath(_rule(first, second)).makeDirs();
    }

    void removeDirectory(const std::string& first, const std::string& second) override
    {
        // What goes is the whole tree the rule answers: in the network category, first "a" with an
        // empty second removes the Network folder of "a" with all its sub-folders.
        if (checked(first, second))
            TPath(_rule(first, second)).removeTree();
    }

    void listDirectory(const std::string& first, std::vector<std::string>& names) override
    {
        if (!checked(first, std::string()))
            return;
        // Collected apart, so that names keeps what the caller already had and gains only the
        // filtered entries.
        std::vector<std::string> entries;
        TPath(_rule(first, std::string())).listDirectory(entries);
        // Hidden entries are the file layer's unfinished writes, never documents or accounts.
        for (const std::string& entry : entries)
            if (entry[0] != '.')
                names.push_back(entry);
    }

private:
    bool checked(const std::string& first, const std::string& second)
    {
        if (acceptable(first) && acceptable(second))
            return true;
        // Logs second only when first has passed, so with two bad names the first is the one
        // shown.
        LOG4CXX_WARN(_logger, "refused folder name " << (acceptable(first) ? second : first));
        return false;
    }

    // A copy: the rules are locals of the storage constructor, and the category outlives them.
    TXMLFileStorage::DirectoryRule _rule;
    TLoggerPtr _logger;
};

// Makes a new object at each call and caches none, so two calls with the same names give two
// separate objects on the same file.
class FileFactory : public TXMLFileStorage::Factory
{
public:
    FileFactory(const TXMLFileStorage::DirectoryRule& rule, const std::string& fileName)
        : _rule(rule), _fileName(fileName)
    {
    }

    std::unique_ptr<TXMLStorage> makeDocument(const std::string& first, const std::string& second) override
    {
        if (!acceptable(first) || !acceptable(second))
            return nullptr;
        // In the account category, first "a" and "Detail.xml" give the base path plus
        // "/Accounts/a/Detail.xml"; true selects the encrypted file.
        return std::make_unique<TXMLFileDoc>(_rule(first, second) + "/" + _fileName, true);
    }

private:
    TXMLFileStorage::DirectoryRule _rule;
    std::string _fileName;
};

std::string accountFolder(const std::string& first)
{
    // An empty first means the parent of all account folders, so listing the account category with
    // an empty name yields the accounts.
    const std::string accounts = TXMLFileStorage::basePath() + "/Accounts";
    return first.empty() ? accounts : accounts + "/" + first;
}
}

std::shared_ptr<TXMLFileStorage::Factory> TXMLFileStorage::Category::factory(int key) const
{
    // Checked before the narrowing: 65536 would otherwise become 0 and find the document of key 0.
    if (key < 0 || key > UINT16_MAX)
        return nullptr;
    auto found = _factories.find(static_cast<uint16_t>(key));
    return found == _factories.end() ? nullptr : found->second;
}

TXMLFileStorage& TXMLFileStorage::instance()
{
    // Never deleted, so no destructor runs for it at process exit. The static local also lets
    // concurrent first calls share one construction.
    static TXMLFileStorage* storage = new TXMLFileStorage;
    return *storage;
}

std::string TXMLFileStorage::basePath()
{
    static const std::string path = TPath("./tdata").getPath();
    return path;
}

TXMLFileStorage::TXMLFileStorage() : _logger(getLogger("Zorbel.RT.STOR"))
{
    TPath(basePath()).makeDirs();

    // This rule ignores both names and the account rule ignores the second: such a name must still
    // pass the check, yet changes nothing in the path.
    const DirectoryRule global = [](const std::string&, const std::string&) { return basePath(); };
    const DirectoryRule account = [](const std::string& first, const std::string&) { return accountFolder(first); };
    // First "a" and second "n" give "Accounts/a/Network/n" below the base path; an empty second
    // gives the Network folder itself.
    const DirectoryRule network = [](const std::string& first, const std::string& second) {
        const std::string folder = accountFolder(first) + "/Network";
        return second.empty() ? folder : folder + "/" + second;
    };
    // The numbers beside the file names are the keys callers pass to getDocument. Key 4 of the
    // account category has no file and is answered like an unknown key. The table only refers to
    // the rules above, which live until the constructor ends.
    const struct { int category; const DirectoryRule& rule; std::vector<std::pair<uint16_t, const char*>> files; } table[] = {
        {Global, global, {{0, "AccountList.xml"}, {1, "UPpgradeInfo.xml"}, {2, "DefaultFb.xml"}, {3, "RandId.xml"}}},
        {Account, account, {{0, "Detail.xml"}, {1, "Profile.xml"}, {2, "RequestRX.xml"}, {3, "RequestTX.xml"},
                            {5, "ConnectionStatus.xml"}, {6, "FBFile.xml"}, {7, "LastUpdate.xml"}}},
        {Network, network, {{0, "UserData.xml"}, {1, "LastUpdate.xml"}}},
    };
    for (const auto& row : table) {
        auto category = std::make_shared<DirectoryCategory>(row.rule, _logger);
        for (const auto& file : row.files)
            category->addFactory(file.first, std::make_shared<FileFactory>(row.rule, file.second));
        _categories[row.category] = category;
    }
}

// Warns on behalf of its callers: the directory calls then simply skip an unknown number, while
// getDocument asserts.
std::shared_ptr<TXMLFileStorage::Category> TXMLFileStorage::find(int number)
{
    auto found = _categories.find(number);
    if (found != _categories.end())
        return found->second;
    LOG4CXX_WARN(_logger, "no such category " << number);
    return nullptr;
}

std::unique_ptr<TXMLStorage> TXMLFileStorage::getDocument(int number, int key, const std::string& first,
                                                          const std::string& second)
{
    std::shared_ptr<Category> category = find(number);
    TASSERT(_logger, category);
    std::shared_ptr<Factory> factory = category->factory(key);
    // Logged ahead of the assertion, which does not itself name the key.
    if (!factory)
        LOG4CXX_WARN(_logger, "no such factory " << key);
    TASSERT(_logger, factory);
    std::unique_ptr<TXMLStorage> storage = factory->makeDocument(first, second);
    // The factories made here answer null only for a refused name, so the same test as in the
    // category finds which one to log.
    if (!storage)
        LOG4CXX_WARN(_logger, "refused folder name " << (acceptable(first) ? second : first));
    TASSERT(_logger, storage);
    return storage;
}

void TXMLFileStorage::makeDirectory(int number, const std::string& first, const std::string& second)
{
    if (std::shared_ptr<Category> category = find(number))
        category->makeDirectory(first, second);
}

void TXMLFileStorage::removeDirectory(int number, const std::string& first, const std::string& second)
{
    if (std::shared_ptr<Category> category = find(number))
        category->removeDirectory(first, second);
}

void TXMLFileStorage::listDirectory(int number, const std::string& first, std::vector<std::string>& names)
{
    if (std::shared_ptr<Category> category = find(number))
        category->listDirectory(first, names);
}
