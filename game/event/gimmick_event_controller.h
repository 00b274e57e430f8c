// Least form: a controller keeps no contacts and runs no event units; the manager makes none yet.
// The behaviour of one placed map object: its event units, variables, effect and sound slots, and the
// attacks that struck the object this frame.
#pragma once

class CAttackInstance;

class CGimmickEventController {
public:
    // Records an attack processed against the controller's map object; 1 when recorded.
    int AddContact(CAttackInstance* attack);
};
