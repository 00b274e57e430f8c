// The base of a node in the screen layer's draw list: a node that draws nothing and is always enabled until a
// subclass supplies its drawing.
#pragma once

class CUiDrawNode {
public:
    virtual ~CUiDrawNode() = default;
    // Answers 0: the base draws nothing.
    virtual int Draw() { return 0; }
    // Answers 1.
    virtual int IsEnabled() const { return 1; }
};
