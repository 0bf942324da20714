// The product's logo, a ring with a dot, and the word mark in which it stands for a letter.
import type { CSSProperties } from 'react';

export interface VrixLogoProps {
  size?: number;
  stroke?: number;
  dot?: number;
  speedMs?: number;
  color?: string;
  keepRingMax?: boolean;
  dotRadiusOffset?: number;
  angleOffsetDeg?: number;
  slide?: boolean;
  slideOverflow?: number;
  forceSlideAnimation?: boolean;
  className?: string;
}

export interface LogoGeometry {
  c: number;
  r: number;
  dotX: number;
  dotY: number;
  slideSpan: number; // the dot slides between -slideSpan and +slideSpan
}

export function logoGeometry({
  size = 35,
  stroke = 2,
  dot = 14,
  keepRingMax = false,
  dotRadiusOffset = 0,
  angleOffsetDeg = 0,
  slide = false,
  slideOverflow = 10,
}: VrixLogoProps): LogoGeometry {
  const c = size / 2;
  const r = keepRingMax ? (size - stroke) / 2 : Math.max(0, (size - stroke) / 2 - dot / 2);
  const a = (angleOffsetDeg * Math.PI) / 180;
  const slideSpan = Math.max(0, r - dot / 2) + slideOverflow;
  if (slide) return { c, r, dotX: c, dotY: c, slideSpan };
  return { c, r, dotX: c + (r + dotRadiusOffset - 3) * Math.cos(a), dotY: c + (r + dotRadiusOffset) * Math.sin(a), slideSpan };
}

export function VrixLogo(props: VrixLogoProps) {
  const { size = 35, stroke = 2, dot = 14, speedMs = 400, color = '#fff', slide = false, forceSlideAnimation = false, className } = props;
  const g = logoGeometry(props);
  const classes = ['vrix-logo', forceSlideAnimation ? 'vrix-logo-force-motion' : '', className ?? ''].filter(Boolean).join(' ');
  const dotStyle = slide
    ? ({ '--vrix-slide-span': `${g.slideSpan}px`, animationDuration: forceSlideAnimation ? undefined : `${speedMs}ms` } as CSSProperties)
    : undefined;
  return (
    <svg className={classes} width={size} height={size} viewBox={`0 0 ${size} ${size}`} role="img" aria-label="vrix logo">
      <circle cx={g.c} cy={g.c} r={g.r} fill="none" stroke={color} strokeWidth={stroke} />
      <circle className={slide ? 'vrix-logo-dot vrix-logo-slide' : 'vrix-logo-dot'} cx={g.dotX} cy={g.dotY} r={dot / 2} fill={color} style={dotStyle} />
    </svg>
  );
}

export interface VrixBrandProps {
  slide?: boolean;
  color?: string;
  textSizeClass?: string;
  logoSize?: number;
  dot?: number;
  forceLogoAnimation?: boolean;
}

// "VR", the logo in place of the "I", then "X".
export function VrixBrand({ slide = false, color = 'white', textSizeClass = 'text-2xl', logoSize = 35, dot = 14, forceLogoAnimation = false }: VrixBrandProps) {
  return (
    <div className={`vrix-brand ${textSizeClass}`} style={{ color }} aria-label="Vrix">
      <span className="vrix-brand-letters">VR</span>
      <VrixLogo size={logoSize} dot={dot} color={color} slide={slide} forceSlideAnimation={forceLogoAnimation} />
      <span className="vrix-brand-letters">X</span>
    </div>
  );
}
