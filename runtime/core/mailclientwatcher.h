#pragma once

// The desktop shell's watcher of the mail client, handed to the runtime.
// Called from the runtime's threads; the work that needs the shell's own
// thread is posted there.
class MailClientWatcher
{
public:
    virtual ~MailClientWatcher() = default;
    // Whether the add-in holds its presence lock; creates nothing.
    virtual bool isAddinRunning() = 0;
    // Asks the shell to attach to the running mail client or start it;
    // returns at once.
    virtual void requestMailClient() = 0;
    // The link to the add-in is shutting down: the shell lets go of the mail
    // client (and kills nothing); returns at once.
    virtual void releaseMailClient() = 0;
};
