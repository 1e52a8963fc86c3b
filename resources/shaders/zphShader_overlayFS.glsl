// A widget drawn over the picture: its rendering, premultiplied, at the
// widget's opacity.
uniform sampler2D sam;
uniform float alpha;
varying vec2 tex0;

void main() { gl_FragColor = texture2D(sam, tex0) * alpha; }
