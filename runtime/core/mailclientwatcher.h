#pragma once

// The desktop shell's watcher of the mail client, handed to the runtime.
class MailClientWatcher
{
public:
    virtual ~MailClientWatcher() = default;
    // Whether the add-in is present (holds its presence lock).
    virtual bool isAddinPresent() = 0;
    // Has the mail client brought up.
    virtual void startMailClient() = 0;
    // The runtime is shutting down.
    virtual void notifyShutdown() = 0;
};
