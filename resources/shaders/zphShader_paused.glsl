// The paused picture: the last frame wobbling, in sepia, with noise; its
// alpha stays below 1, which darkens it over the black background.
uniform float saturation;
uniform float contrast;
uniform float brightness;
uniform float scanlines;
uniform float noise;
uniform float offset;
uniform float interlaced;
uniform float blur;
uniform float ghostIntensity;
uniform vec2 ghostOffset;
uniform float time;
uniform float seed;
uniform vec2 screen;
uniform vec2 size;
uniform sampler2D sam;
uniform sampler2D previous;
uniform sampler2D scanMask;
varying vec2 tex0;

float rand(vec2 p) {
    p = fract(p * vec2(5.3983, 5.4427));
    p = p + dot(p.yx, p.xy + vec2(21.5351, 14.3137));
    return fract(p.x * p.y * 95.4337);
}

void main() {
    float n = 0.3;
    float ti = time * 4.0;
    vec2 uv = tex0;
    uv.x += sin(uv.y * 10.0 + ti * 0.5) / size.x * 10.0 + 3.0 * sin(rand(vec2(0.0, uv.y + time))) / size.x;
    uv.y += sin(uv.x * 10.0 + ti * 0.5) / size.x * 10.0;
    float grain = n * rand(floor(uv * screen) + ti);
    vec4 t = texture2D(sam, uv);
    vec4 sepia = vec4(0.393 * t.r + 0.769 * t.g + 0.189 * t.b,
                      0.349 * t.r + 0.686 * t.g + 0.189 * t.b,
                      0.272 * t.r + 0.534 * t.g + 0.131 * t.b,
                      1.0);
    gl_FragColor = mix(sepia + vec4(grain), t, 0.1) * 0.7;
}
