#pragma once
// The XML files of the data directory: a category number and a document key
// name a file; the category's directory rule places it, for an account folder
// (first) and, in the network category, a sub-folder (second).
#include "xml/txmlstorage.h"

#include "log/tloggerptr.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TXMLFileStorage
{
public:
    enum CategoryId { Global = 0, Account = 1, Network = 2 };

    using DirectoryRule = std::function<std::string(const std::string& first, const std::string& second)>;

    class Factory
    {
    public:
        virtual ~Factory() = default;
        // A new document for (first, second); null when the names are refused.
        virtual std::unique_ptr<TXMLStorage> makeDocument(const std::string& first, const std::string& second) = 0;
    };

    class Category
    {
    public:
        virtual ~Category() = default;
        virtual void makeDirectory(const std::string& first, const std::string& second) = 0;
        virtual void removeDirectory(const std::string& first, const std::string& second) = 0;
        virtual void listDirectory(const std::string& first, std::vector<std::string>& names) = 0;

        void addFactory(uint16_t key, const std::shared_ptr<Factory>& factory) { _factories[key] = factory; }
        // Null when the category holds no such key.
        std::shared_ptr<Factory> factory(int key) const;

    private:
        std::map<uint16_t, std::shared_ptr<Factory>> _factories;
    };

    // The registry, built (and the base data folder made) at the first call.
    static TXMLFileStorage& instance();
    // "./tdata" made absolute under the product folder, kept for the process.
    static std::string basePath();

    // A new encrypted file document; an unknown category or key is a broken
    // invariant, and so are names that would leave their folder.
    std::unique_ptr<TXMLStorage> getDocument(int category, int key, const std::string& first,
                                             const std::string& second);
    void makeDirectory(int category, const std::string& first, const std::string& second);
    void removeDirectory(int category, const std::string& first, const std::string& second);
    // Appends the entries of the (first, "") folder, when it exists.
    void listDirectory(int category, const std::string& first, std::vector<std::string>& names);

private:
    TXMLFileStorage();
    std::shared_ptr<Category> find(int category);

    TLoggerPtr _logger;
    std::map<int, std::shared_ptr<Category>> _categories;
};
