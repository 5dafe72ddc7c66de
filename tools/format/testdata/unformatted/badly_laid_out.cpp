int   badly_laid_out( int x ){return x+1;}
