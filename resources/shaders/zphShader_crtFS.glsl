// The CRT picture: line jitter, horizontal blur, interlace with the previous
// frame, ghost image, noise, saturation, contrast, brightness and scan lines.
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
#if defined(ZPH_CRT_ROW_WEIGHTS)
uniform sampler2D scanWeights;
#endif
varying vec2 tex0;

float rand(vec2 p) {
    p = fract(p * vec2(5.3983, 5.4427));
    p = p + dot(p.yx, p.xy + vec2(21.5351, 14.3137));
    return fract(p.x * p.y * 95.4337);
}

vec3 rand32(vec2 p) {
    p = fract(p * vec2(5.3983, 5.4427));
    p = p + dot(p.yx, p.xy + vec2(21.5351, 14.3137));
    return fract(vec3(p.x * p.y * 95.4337, p.x * p.y * 97.597, p.x * p.y * 93.8365));
}

// The picture's own part at a texture coordinate: jitter, blur, interlace
// and ghost. The view leaves out the parts its settings make nothing:
// ZPH_CRT_STEADY (no jitter), ZPH_CRT_SHARP (no blur), ZPH_CRT_NO_GHOST.
vec3 crtPicture(vec2 tc) {
#if defined(ZPH_CRT_STEADY)
    vec2 t = tc;
#else
    // One jitter per line.
    float o = (0.5 - rand(vec2(0.0, tc.y + time))) * offset;
    vec2 t = vec2(tc.x + o, tc.y);
#endif
#if defined(ZPH_CRT_SHARP)
    vec3 c1 = texture2D(sam, t).rgb;
#else
    vec3 c1 = (texture2D(sam, t).rgb + texture2D(sam, vec2(t.x + blur, t.y)).rgb +
               texture2D(sam, vec2(t.x - blur, t.y)).rgb) / 3.0;
#endif
    vec3 p1 = texture2D(previous, t).rgb;
    vec3 c = mix(p1, c1, interlaced);
#if defined(ZPH_CRT_NO_GHOST)
    return c;
#else
    vec3 g = texture2D(sam, t + ghostOffset).rgb;
    return mix(c, g, ghostIntensity);
#endif
}

// The screen's part at the fragment's window pixel: noise, saturation,
// contrast, brightness and scan lines.
vec4 crtScreen(vec3 c) {
    vec2 pos = gl_FragCoord.xy / screen;
#if !defined(ZPH_CRT_QUIET)
    // Noise cells are half a logical pixel.
    vec3 n = (vec3(-0.5, -0.5, -0.5) + rand32(floor(pos * size * 2.0) + time)) * noise;
    c = clamp(c + n, 0.0, 1.0);
#else
    // Without noise (ZPH_CRT_QUIET: the view's screen pass while it is 0).
    c = clamp(c, 0.0, 1.0);
#endif
#if defined(ZPH_CRT_PLAIN)
    // Saturation and contrast 1, brightness 0 (ZPH_CRT_PLAIN): the colour
    // as it is.
    vec3 cc = c;
#else
    vec3 i = vec3(dot(c, vec3(0.2125, 0.7154, 0.0721)));
    vec3 sc = mix(i, c, saturation);
    vec3 cc = mix(vec3(0.5, 0.5, 0.5), sc, contrast) + brightness;
#endif
#if defined(ZPH_CRT_ROW_WEIGHTS)
    // The view's screen pass: the weight of the fragment's window row, as
    // below, worked out once per row.
    float w = texture2D(scanWeights, vec2(0.5, pos.y)).x;
#else
    // One mask period (five texels) per logical scan line.
    float w = clamp(texture2D(scanMask, vec2(0.5, pos.y * size.y)).x - scanlines, 0.0, 1.0);
#endif
    return vec4(cc * w, 1.0);
}

// Whole, or in two passes (the view's own way): the picture's part drawn at
// the frame's size (ZPH_CRT_PICTURE), then the screen's part over the window
// from that picture (ZPH_CRT_SCREEN), so that the costly texture work is
// bounded by the frame's size, not the window's.
#if defined(ZPH_CRT_PICTURE)
void main() { gl_FragColor = vec4(crtPicture(tex0), 1.0); }
#elif defined(ZPH_CRT_SCREEN)
uniform sampler2D picture;
void main() { gl_FragColor = crtScreen(texture2D(picture, tex0).rgb); }
#else
void main() { gl_FragColor = crtScreen(crtPicture(tex0)); }
#endif
