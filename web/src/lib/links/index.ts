export { parseChatLink } from './chatLink';
export { linkHref, linkify, type TextPart } from './linkify';
export { challengeFor, createVerifier } from './pkce';
export {
  completeGoogleSignIn,
  isAuthCallback,
  onGoogleReturnFailed,
  STALE_SIGN_IN,
  startGoogleSignIn,
  VERIFIER_KEY,
  type GoogleMode,
  type GoogleOutcome,
} from './google';
