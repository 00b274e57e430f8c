// The frame-log file: with VARNHOLT_FRAME_LOG=FILE set when a device is made, the device writes every frame
// it presents to FILE as text, so that a headless run of the whole program can be checked by what it drew.
// The file is made (or emptied) at the device's first present and flushed after every frame.
//
// One line per draw, fields separated by spaces, each `name=value`, starting with `frame=F draw=D` (the
// frame's number from 0 and the draw's place in the frame). Draws of pre-transformed vertices in a triangle
// list (the 2D batches) give one line per sprite instead: two consecutive triangles over four vertices are a
// `quad=K`, any other triangle a `tri=K` (K counts the draw's sprites), with
//   rect=L,T,R,B        the screen box of its vertices, in target pixels as the vertices give them
//   pos=X0,Y0,X1,Y1,..  its vertices in the order they are stored (a rotated quad keeps its corners)
//   src=X,Y,W,H         the box of its texture coordinates in texels of the texture's largest level
//   depth=Z             the first vertex's z
//   color=AARRGGBB      the vertex colour, or four (three) comma-separated when the corners differ
// Other draws show kind=plain|indexed|user|indexeduser type=T prims=N verts=N. Every line then names
//   tex=N size=WxH      the texture of stage 0 by the device's resource number (the same texture keeps its
//                       number), or tex=none
//   target=bb|N         the render target: a back buffer, or the resource number of the target's texture
//   blend=off|S,D,OP    alpha blending and its source, destination and operation
//   ztest=off|F zwrite=0|1 atest=off|F,REF scissor=off|L,T,R,B stage0=COLOROP,ALPHAOP vs=0|1 ps=0|1
// and, only when they apply,
//   zbuf=N              a depth buffer that is a level of a texture, by the texture's resource number
//   samplers=S:N,..     the textures of stages 1 and up, each by its stage and resource number
// Numbers are the device's numeric values; floats are written as printf's %g writes them. Each frame ends
// with one line `frame=F textures=N`: the textures (plain, cube and volume) the program still held when it
// presented the frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace d3d9 {

class CFrameLog;

class CFrameLogFile {
public:
    explicit CFrameLogFile(std::string path);
    ~CFrameLogFile();
    CFrameLogFile(const CFrameLogFile&) = delete;
    CFrameLogFile& operator=(const CFrameLogFile&) = delete;

    // Appends the frame's lines, the last with the live textures and the back buffer's size. A file that
    // cannot be written is reported once on stderr and then left alone; the frames go on without it. Under
    // the device lock.
    void Write(const CFrameLog& log, std::uint32_t liveTextures, std::uint32_t backBufferWidth,
               std::uint32_t backBufferHeight);

private:
    std::string path;
    std::FILE* file = nullptr;
    bool failed = false;
    // The frame's text and a draw's head and tail, kept so that a frame needs no allocation once they
    // have grown.
    std::string text;
    std::string head;
    std::string tail;
};

}  // namespace d3d9
