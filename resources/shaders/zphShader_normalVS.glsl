// Every program's vertex shader: the position in view pixels as a row vector
// times the projection; the texture coordinate goes through as tex0.
attribute vec4 pos;
attribute vec2 tc;
uniform mat4 pm;
varying vec2 tex0;

void main() {
    gl_Position = pos * pm;
    tex0 = tc;
}
