// Hardware settings the library changes for its own work and gives back when it closes.
#pragma once

class CCommand {
public:
    CCommand() = default;
    virtual ~CCommand() = default;
    CCommand(const CCommand&) = delete;
    CCommand& operator=(const CCommand&) = delete;

    // Remember the current setting, make the change, put the remembered setting back.
    virtual int Save() { return 0; }
    virtual int Apply() { return 0; }
    virtual int Restore() { return 0; }
};
