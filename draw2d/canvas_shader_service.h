// The UI shader passes that the canvas applies to its panels and window frames, which game rendering
// implements above draw2d/; the composition root registers it at start-up.
#pragma once

class ICanvasShaderService {
public:
    // The colour filter of a tinted panel, at the strength.
    virtual void ApplyColorFilter(float strength) = 0;
    // The border-strip shader of a window frame, with the strip image's texel size.
    virtual void BindBorderStrip(float texelWidth, float texelHeight) = 0;
    // The pass of a balloon outline.
    virtual void ApplyBalloonPass() = 0;
    // The pass that lays the previous page over a new one while the page change's fade (seconds left) runs.
    virtual void ApplyPageChangePass(float fade) = 0;
    // Back to plain 2D drawing after any of the passes.
    virtual void EndPass() = 0;

protected:
    ~ICanvasShaderService() = default;
};

// The registered service, or null (the panels and frames then draw without the passes). Main thread.
void SetCanvasShaderService(ICanvasShaderService* service);
ICanvasShaderService* GetCanvasShaderService();
