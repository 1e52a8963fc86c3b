// White noise for a machine that is off: bilinear value noise over size.x by
// size.y cells across the screen, new at every time value.
uniform float seed;
uniform vec2 screen;
uniform vec2 size;
uniform float time;

float rand(vec2 p) {
    p = p + vec2(time, time);
    p = fract(p * vec2(5.3983, 5.4427));
    p = p + dot(p.yx, p.xy + vec2(21.5351, 14.3137));
    return fract(p.x * p.y * 95.4337);
}

void main() {
    vec2 pos = gl_FragCoord.xy / screen;
    vec2 f = floor(size * pos);
    vec2 fr = fract(size * pos);
    float tl = rand(f);
    float tr = rand(f + vec2(1.0, 0.0));
    float bl = rand(f + vec2(0.0, 1.0));
    float br = rand(f + vec2(1.0, 1.0));
    float c = mix(mix(tl, tr, fr.x), mix(bl, br, fr.x), fr.y);
    gl_FragColor = vec4(c, c, c, 1.0);
}
