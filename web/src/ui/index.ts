// The component kit every view is built from.
export {
  Avatar,
  AVATAR_GRADIENTS,
  AVATAR_SIZES,
  avatarColorIndex,
  type AvatarSize,
} from './Avatar';
export { AvatarPicker } from './AvatarPicker';
export { Button, type ButtonSize, type ButtonVariant } from './Button';
export { Card, CardIcon } from './Card';
export { confirmAction, ConfirmHost, type ConfirmRequest } from './ConfirmHost';
export { CountBadge } from './CountBadge';
export { Dialog, DialogActions } from './Dialog';
export { EmptyState } from './EmptyState';
export { IconButton } from './IconButton';
export { Input } from './Input';
export { Logo, LogoMark } from './Logo';
export { menuContent, menuItem, menuSeparator, returnFocusUnlessTaken } from './menu';
export { Section } from './Section';
export { Segmented, type SegmentedOption } from './Segmented';
export { ServerButton } from './ServerButton';
export { Skeleton } from './Skeleton';
export { Spinner } from './Spinner';
export { Switch } from './Switch';
export { ToggleCard } from './ToggleCard';
export { Toaster } from './Toaster';
export { Tooltip, TooltipProvider } from './Tooltip';
